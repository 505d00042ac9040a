// SPDX-License-Identifier: MIT
// HeadlessContextStart.cpp - the headless context made beside the load.
#include "HeadlessContextStart.h"

#include <new>

// Creates the context on a worker thread and hands it to the thread that calls finish(). The two
// share m_made, m_error and m_context without a lock; the join orders the access, so context() is
// for use after finish(). Destroying a joinable std::thread would end the program, hence the join
// here.
CHeadlessContextStart::~CHeadlessContextStart() {
    if (m_thread.joinable()) m_thread.join();
}

void CHeadlessContextStart::start(int width, int height, int samples) {
    m_thread = std::thread([this, width, height, samples] {
        try {
            m_made = m_context.create(width, height, samples, m_error);
        } catch (const std::bad_alloc&) {
            m_error = "out of memory";
            return;
        }
        // Free for the drawing thread to take.
        if (m_made) m_context.release();
    });
}

bool CHeadlessContextStart::finish(std::string& error) {
    if (m_thread.joinable()) m_thread.join();
    if (!m_made) {
        error = m_error;
        return false;
    }
    if (!m_context.makeCurrent()) {
        error = "cannot make the OpenGL context current on the drawing thread";
        return false;
    }
    return true;
}
