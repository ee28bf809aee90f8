// Logging controls exported to the rest of the camera HAL.
#ifndef CAMERA_BUFFER_LOG_API_H
#define CAMERA_BUFFER_LOG_API_H

#include <cstdint>

#include "camera_buffer_export.h"

// Gates the library's messages: error at 1, warn 2, info 3, debug 4, verbose
// debug 5. The host sets it; the library only reads it.
extern CAMERA_BUFFER_EXPORT int32_t gHalLogLevel;

// Appends one printf-style line to the per-minute file
// "/data/vendor/camera/camera_MM_DD_hh_mm.log".
CAMERA_BUFFER_EXPORT int32_t CamLogPrintFile(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
