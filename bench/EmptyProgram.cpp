// SPDX-License-Identifier: MIT
// EmptyProgram.cpp - a C++ program that does nothing: the start and exit
// that every process pays, which the small-file target is measured against.
// It takes the one-load programs' command line and ignores it.
int main() { return 0; }
