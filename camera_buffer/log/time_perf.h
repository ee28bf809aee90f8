// Measures a step from construction to destruction and reports it in whole
// milliseconds: into *elapsedMs when given, else to the log. A clock that
// went back counts as no time; a clock that could not be read logs nothing
// and stores 0, so that a broken clock never passes for a long step.
#ifndef CAMERA_BUFFER_LOG_TIME_PERF_H
#define CAMERA_BUFFER_LOG_TIME_PERF_H

#include <cstdint>
#include <string>

#include "log/stopwatch.h"

namespace HalCamera {

class TimePerf {
public:
    // Threshold 0 logs every time at verbose debug level; otherwise a step of
    // at least thresholdMs is logged at info level.
    TimePerf(const std::string& name, uint64_t thresholdMs, uint64_t* elapsedMs = nullptr);
    ~TimePerf();
    TimePerf(const TimePerf&) = delete;
    TimePerf& operator=(const TimePerf&) = delete;

private:
    std::string m_name;
    Stopwatch m_stopwatch;
    uint64_t m_thresholdMs;
    uint64_t* m_elapsedMs;
};

}  // namespace HalCamera

#endif
