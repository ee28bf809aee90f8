// Status codes of the camera buffer library: 0 for success, negative errno
// values, and the library's own codes.
#ifndef CAMERA_BUFFER_STATUS_H
#define CAMERA_BUFFER_STATUS_H

#include <cstdint>
#include <string>

#include "camera_buffer_export.h"

namespace HalCamera {

constexpr int32_t OK = 0;
constexpr int32_t NO_ERROR = 0;
// A refusal without a more precise reason (an unknown secure type, a
// share-memory module that is not registered).
constexpr int32_t ERR_FAILED = -1;
constexpr int32_t ERR_NO_MEMORY = -12;
constexpr int32_t ERR_ALREADY_EXISTS = -17;
// The memory pool named does not exist.
constexpr int32_t ERR_NO_INIT = -19;
constexpr int32_t ERR_BAD_VALUE = -22;
// The memory pool exists but cannot serve: no buffer, no allocator, or stopped.
constexpr int32_t ERR_INVALID_OPERATION = -38;
// Pool index 0, which names no pool.
constexpr int32_t ERR_BAD_INDEX = -75;
// The request does not apply to this buffer.
constexpr int32_t ERR_CAMERA_BUFFER_INVALID_PARAM = static_cast<int32_t>(0x80010F02);
// A system call or driver request failed, or a needed address is missing.
constexpr int32_t ERR_CAMERA_BUFFER_INVALID_OPERATION = static_cast<int32_t>(0x80010F03);
// The operation took longer than the monitor allows.
constexpr int32_t ERR_CAMERA_BUFFER_TIMEOUT = static_cast<int32_t>(0x80010F04);

// The status's name and its 32-bit value in hexadecimal, as in
// "ERR_CAMERA_BUFFER_INVALID_PARAM (0x80010f02)"; a value not named above is
// an "unnamed status".
CAMERA_BUFFER_EXPORT std::string CameraBufferStatusName(int32_t status);

}  // namespace HalCamera

#endif
