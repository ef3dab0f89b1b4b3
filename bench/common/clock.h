#pragma once

#include <time.h>

namespace kestrava::bench {

// Milliseconds on the monotonic clock. Every figure of the suite is taken on
// this one clock, in whichever process or thread it is read: the driver, its
// X watcher, the request-log watcher and the in-process runs.
inline double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace kestrava::bench
