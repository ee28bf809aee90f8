// The exception to the log convention: a line shared with other camera HAL
// libraries, with its own tag and domain, no task id and no level gate.
#ifndef CAMERA_BUFFER_LOG_HAL_LOG_FIXED_H
#define CAMERA_BUFFER_LOG_HAL_LOG_FIXED_H

#include "log/hal_log.h"

#define HAL_LOG_FIXED_ERROR(tag, domain, fmt, ...)                                                 \
    do {                                                                                           \
        static const char halLogFormat_[] __attribute__((section("_hilog_"), used)) = fmt;         \
        const HiLogDictRecord halLogDict_ = HalCamera::Log::DictRecord(halLogFormat_);             \
        HiLogPrintDict(LOG_CORE, LOG_ERROR, domain, tag, &halLogDict_, halLogFormat_, ##__VA_ARGS__); \
    } while (0)

#endif
