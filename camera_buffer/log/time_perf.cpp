/*
 * Reads the stopwatch once, when the measured scope ends, and sends that reading either to the
 * caller's variable or to the log, but not to both.
 */
#include "log/time_perf.h"

#include "log/hal_log.h"

HAL_LOG_TAG("CameraBuffer-Mmu");

namespace HalCamera {

TimePerf::TimePerf(const std::string& name, uint64_t thresholdMs, uint64_t* elapsedMs)
    : m_name(name), m_thresholdMs(thresholdMs), m_elapsedMs(elapsedMs)
{
}

TimePerf::~TimePerf()
{
    constexpr uint64_t kUsPerMs = 1000;
    std::optional<uint32_t> elapsedUs = m_stopwatch.ElapsedUs();
    // Integer division drops the fraction: 1999 us become 1 ms, so a threshold of 2 does not log
    // them.
    uint64_t elapsed = elapsedUs.value_or(0) / kUsPerMs;
    if (m_elapsedMs != nullptr) {
        *m_elapsedMs = elapsed;
        return;
    }
    if (!elapsedUs.has_value()) {
        return;
    }
    if (m_thresholdMs == 0) {
        CAM_LOGV("~TimePerf<52>: TimePerf %{public}s: %{public}zu ms", m_name.c_str(), static_cast<size_t>(elapsed));
    } else if (elapsed >= m_thresholdMs) {
        CAM_LOGI("~TimePerf<54>: TimePerf %{public}s: %{public}zu ms", m_name.c_str(), static_cast<size_t>(elapsed));
    }
}

}  // namespace HalCamera
