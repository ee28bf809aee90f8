// Platform log (host stand-in). Only the entry the library calls is declared.
#ifndef PLATFORM_HILOG_LOG_H
#define PLATFORM_HILOG_LOG_H

#include <cstdint>

extern "C" {
typedef enum { LOG_CORE = 3 } LogType;

typedef enum {
    LOG_DEBUG = 3,
    LOG_INFO = 4,
    LOG_WARN = 5,
    LOG_ERROR = 6,
    LOG_FATAL = 7,
} LogLevel;

// Locates the format string in the log dictionary of the calling library:
// the first 32 bits of its GNU build id and the offset of the format in its
// "_hilog_" section.
struct HiLogDictRecord {
    uint32_t buildId;
    uint32_t formatOffset;
};

// The format uses printf conversions, each optionally carrying a privacy flag
// ("%{public}u", "%{private}s").
int HiLogPrintDict(LogType type, LogLevel level, unsigned int domain, const char* tag,
                   const HiLogDictRecord* dict, const char* fmt, ...);
}

#endif
