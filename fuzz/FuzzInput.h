// SPDX-License-Identifier: MIT
// FuzzInput.h - puts fuzzer inputs on disk where the readers expect files.
#ifndef TESSALOOM_FUZZ_FUZZINPUT_H
#define TESSALOOM_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A directory private to this process, made on first use (on /dev/shm when
// there is one, so the per-run writes never touch a disk) and removed at exit.
const std::string& fuzzDirectory();

// Writes the bytes to fuzzDirectory()/name, replacing what was there, and
// returns the path. Aborts when the file cannot be written: a fuzzer that
// silently reads a stale file would report nonsense.
std::string writeFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size);

#endif
