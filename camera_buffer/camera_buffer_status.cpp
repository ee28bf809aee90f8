/*
 * Turns a status code into text for messages, the name first and then the raw value in
 * hexadecimal, so a code without a name can still be identified by its number.
 */
#include "camera_buffer_status.h"

#include <cinttypes>
#include <cstdio>

namespace HalCamera {
namespace {

const char* NameOf(int32_t status)
{
    switch (status) {
        case OK:
            return "OK";
        case ERR_FAILED:
            return "ERR_FAILED";
        case ERR_NO_MEMORY:
            return "ERR_NO_MEMORY";
        case ERR_ALREADY_EXISTS:
            return "ERR_ALREADY_EXISTS";
        case ERR_NO_INIT:
            return "ERR_NO_INIT";
        case ERR_BAD_VALUE:
            return "ERR_BAD_VALUE";
        case ERR_INVALID_OPERATION:
            return "ERR_INVALID_OPERATION";
        case ERR_BAD_INDEX:
            return "ERR_BAD_INDEX";
        case ERR_CAMERA_BUFFER_INVALID_PARAM:
            return "ERR_CAMERA_BUFFER_INVALID_PARAM";
        case ERR_CAMERA_BUFFER_INVALID_OPERATION:
            return "ERR_CAMERA_BUFFER_INVALID_OPERATION";
        case ERR_CAMERA_BUFFER_TIMEOUT:
            return "ERR_CAMERA_BUFFER_TIMEOUT";
        default:
            return "unnamed status";
    }
}

}  // namespace

std::string CameraBufferStatusName(int32_t status)
{
    // The longest name has 35 characters; with the brackets, 0x, eight digits and the terminator
    // that makes 49 bytes, which fits.
    char text[64];
    // The cast keeps the bit pattern, so a status of -1 prints as 0xffffffff.
    std::snprintf(text, sizeof(text), "%s (0x%" PRIx32 ")", NameOf(status), static_cast<uint32_t>(status));
    return text;
}

}  // namespace HalCamera
