// SPDX-License-Identifier: MIT
// HeadlessContextStart.h - a headless context made on a thread of its own.
//
// Making an EGL context (the driver loaded, its threads started, the pbuffer
// allocated) takes tens of milliseconds, about as long as reading a large
// model with every CPU: the programs start it first and load the model
// meanwhile, so neither waits for the other. The context is made current on
// the maker's thread and released there again, then made current on the
// thread that draws (a context is current on one thread at a time).
#ifndef TESSALOOM_PROGRAMS_HEADLESSCONTEXTSTART_H
#define TESSALOOM_PROGRAMS_HEADLESSCONTEXTSTART_H

#include "HeadlessContext.h"

#include <string>
#include <thread>

class CHeadlessContextStart {
public:
    CHeadlessContextStart() = default;
    // Waits for a start still running; the context goes with this object.
    ~CHeadlessContextStart();
    CHeadlessContextStart(const CHeadlessContextStart&) = delete;
    CHeadlessContextStart& operator=(const CHeadlessContextStart&) = delete;

    // Starts CHeadlessContext::create(width, height, samples) on another thread.
    void start(int width, int height, int samples);

    // Waits for the start and, when the context was made, makes it current
    // on the calling thread. Returns false with create's reason in error.
    bool finish(std::string& error);

    CHeadlessContext& context() { return m_context; }

private:
    CHeadlessContext m_context;
    std::thread m_thread;
    bool m_made = false;
    std::string m_error;
};

#endif
