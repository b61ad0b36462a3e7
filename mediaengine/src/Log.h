/*
 * Prints a message to standard error, with a prefix and a newline, only when its level is at most
 * the one held in a process-wide atomic.
 */
#pragma once

// The engine's messages on standard error, filtered by TS_SetLogLevel.

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "mediaengine/MediaEngine.h"

namespace dialer::mediaengine {

inline std::atomic<int>& LogLevel() {
    // Starts at TS_LOG_ERRORS until a level is set.
    static std::atomic<int> level{TS_LOG_ERRORS};
    return level;
}

__attribute__((format(printf, 2, 3))) inline void Log(int level, const char* format, ...) {
    if (level > LogLevel().load(std::memory_order_relaxed)) {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("mediaengine: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

}  // namespace dialer::mediaengine
