#include "Logger.h"

#include <iostream>

CLogger::CLogger() : m_enabled(true), m_stream(std::cerr.rdbuf()) {}

CLogger& CLogger::get() {
    static CLogger theLogger;
    return theLogger;
}
