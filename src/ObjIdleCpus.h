// SPDX-License-Identifier: MIT
// ObjIdleCpus.h - how many threads a load on "one thread per CPU" starts:
// one per CPU the process may run on that other work leaves idle.
//
// On a machine busy with other work, threads beyond the idle CPUs only share
// the busy ones: each of them, and the calling thread that puts the pieces
// in order, then runs a part of the time, and the others wait for it. The
// number of threads never changes what a load reads (the mesh and the log
// are always those of one thread), only how long it takes.
#ifndef TESSALOOM_OBJIDLECPUS_H
#define TESSALOOM_OBJIDLECPUS_H

// Threads for allowed CPUs (the process's affinity) on a machine of online
// CPUs where runningOthers tasks beside the caller are running: the CPUs
// left idle, no more than allowed, and at least two where allowed is two
// or more, so that a busy machine still reads in pieces beside the thread
// that puts them in order.
unsigned threadsOfIdleCpus(unsigned allowed, unsigned online, unsigned runningOthers);

// threadsOfIdleCpus for this moment of this machine: the tasks running now
// from /proc/loadavg (its fourth field counts the caller too); allowed
// itself where that cannot be read.
unsigned idleLoadThreads(unsigned allowed);

#endif
