// The library's one log convention. Each message is one source line:
//     CAM_LOGE("Verify<953>: [%{public}s]size is overflow! width(%{public}u)", LOG_MODULE_CBA, w);
// The macro prefixes "T:%{public}u " and the task id, checks the level gate
// before any argument is evaluated, alternates the tag's two log domains,
// and places the format in the "_hilog_" section for the log dictionary.
//
// Every source file that logs names its tag once: HAL_LOG_TAG("CameraBuffer-Buf");
// All files of one tag share one domain flag, so the messages of a tag form
// one sequence however the tag's code is split over files. Each file finds
// the flag once, during static initialisation: nothing may log from another
// file's static initialiser.
// Log calls must sit in non-inline, non-template functions: a format placed
// in a COMDAT group would conflict with the others in the section.
#ifndef CAMERA_BUFFER_LOG_HAL_LOG_H
#define CAMERA_BUFFER_LOG_HAL_LOG_H

#include <atomic>
#include <cstdint>

#include "camera_buffer_log_api.h"
#include "ffrt.h"
#include "hilog/log.h"

namespace HalCamera {
namespace Log {

constexpr int32_t GATE_ERROR = 1;
constexpr int32_t GATE_WARN = 2;
constexpr int32_t GATE_INFO = 3;
constexpr int32_t GATE_DEBUG = 4;
constexpr int32_t GATE_VERBOSE = 5;
constexpr int32_t GATE_NONE = INT32_MIN;

constexpr unsigned int DOMAIN_EVEN = 0xD002BA0;
constexpr unsigned int DOMAIN_ODD = 0xD002BA5;

inline bool Enabled(int32_t gate)
{
    return __atomic_load_n(&gHalLogLevel, __ATOMIC_RELAXED) >= gate;
}

// A plain load and store, not a read-modify-write: every thread logging
// through one tag would otherwise retry a locked exchange on the same byte.
// Concurrent messages have no order between them, so one of them may reuse
// the other's domain; one thread's messages still alternate.
inline unsigned int NextDomain(std::atomic<uint8_t>& flag)
{
    const uint8_t current = flag.load(std::memory_order_relaxed);
    flag.store(static_cast<uint8_t>(current ^ 1), std::memory_order_relaxed);
    return (current == 0) ? DOMAIN_EVEN : DOMAIN_ODD;
}

// The domain flag of this tag, the same object for every caller and for the
// life of the process.
std::atomic<uint8_t>& DomainFlag(const char* tag);

inline uint32_t TaskId()
{
    return static_cast<uint32_t>(ffrt_this_task_get_id());
}

// First 32 bits of the library's GNU build id; 0 when it has none.
uint32_t BuildIdPrefix();

// The dictionary record of a format placed in the "_hilog_" section.
HiLogDictRecord DictRecord(const char* format);

}  // namespace Log
}  // namespace HalCamera

// The fixed module field of most messages, "[%{public}s]".
#define LOG_MODULE_CBA "CBA"

#define HAL_LOG_TAG(tag)                                                                           \
    namespace {                                                                                    \
    constexpr const char kHalLogTag[] = tag;                                                       \
    /* resolved once per file, at static initialisation */                                         \
    [[maybe_unused]] std::atomic<uint8_t>& g_halLogDomainFlag =                                    \
        HalCamera::Log::DomainFlag(kHalLogTag);                                                    \
    }

// The gate is expected shut: the message's code then lies off the caller's
// path, and a suppressed call costs one branch not taken instead of a jump
// over the call.
#define HAL_LOG_EMIT_(level, gate, fmt, ...)                                                       \
    do {                                                                                           \
        if (__builtin_expect(HalCamera::Log::Enabled(gate), 0)) {                                  \
            static const char halLogFormat_[] __attribute__((section("_hilog_"), used)) =          \
                "T:%{public}u " fmt;                                                               \
            const HiLogDictRecord halLogDict_ = HalCamera::Log::DictRecord(halLogFormat_);         \
            HiLogPrintDict(LOG_CORE, level, HalCamera::Log::NextDomain(g_halLogDomainFlag),        \
                           kHalLogTag, &halLogDict_, halLogFormat_, HalCamera::Log::TaskId(),      \
                           ##__VA_ARGS__);                                                         \
        }                                                                                          \
    } while (0)

#define CAM_LOGE(fmt, ...) HAL_LOG_EMIT_(LOG_ERROR, HalCamera::Log::GATE_ERROR, fmt, ##__VA_ARGS__)
#define CAM_LOGW(fmt, ...) HAL_LOG_EMIT_(LOG_WARN, HalCamera::Log::GATE_WARN, fmt, ##__VA_ARGS__)
#define CAM_LOGI(fmt, ...) HAL_LOG_EMIT_(LOG_INFO, HalCamera::Log::GATE_INFO, fmt, ##__VA_ARGS__)
#define CAM_LOGD(fmt, ...) HAL_LOG_EMIT_(LOG_DEBUG, HalCamera::Log::GATE_DEBUG, fmt, ##__VA_ARGS__)
// Verbose debug: shown only from level 5.
#define CAM_LOGV(fmt, ...) HAL_LOG_EMIT_(LOG_DEBUG, HalCamera::Log::GATE_VERBOSE, fmt, ##__VA_ARGS__)
// Fatal: not gated.
#define CAM_LOGF(fmt, ...) HAL_LOG_EMIT_(LOG_FATAL, HalCamera::Log::GATE_NONE, fmt, ##__VA_ARGS__)

// Precondition checks; site is the "Function<line>" text of the message.
#define CAM_CHECK_RETURN_RET(site, cond, ret)                                                      \
    do {                                                                                           \
        if (cond) {                                                                                \
            CAM_LOGE(site ": %{public}s is true, return %{public}s!", #cond, #ret);                \
            return ret;                                                                            \
        }                                                                                          \
    } while (0)

#define CAM_CHECK_RETURN(site, cond)                                                               \
    do {                                                                                           \
        if (cond) {                                                                                \
            CAM_LOGE(site ": %{public}s is true!", #cond);                                         \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#define CAM_CHECK_LOG(site, cond)                                                                  \
    do {                                                                                           \
        if (cond) {                                                                                \
            CAM_LOGE(site ": %{public}s is true!", #cond);                                         \
        }                                                                                          \
    } while (0)

#endif
