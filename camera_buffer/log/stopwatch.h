// Times one step on the monotonic clock. A failed clock read leaves it
// without a reading, so that a broken clock never passes for a long step.
#ifndef CAMERA_BUFFER_LOG_STOPWATCH_H
#define CAMERA_BUFFER_LOG_STOPWATCH_H

#include <cstdint>
#include <optional>

namespace HalCamera {

class Stopwatch {
public:
    Stopwatch();

    // Microseconds since construction, at most UINT32_MAX; 0 when the clock
    // went back; nothing when a clock read failed.
    std::optional<uint32_t> ElapsedUs() const;

private:
    std::optional<uint64_t> m_startNs;
};

}  // namespace HalCamera

#endif
