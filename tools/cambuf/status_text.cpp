/*
 * Formats a status as a name followed by its hexadecimal value. A status outside the switch still
 * shows its number, so it can be told apart from others.
 */
#include "status_text.h"

#include <cinttypes>
#include <cstdio>

#include "camera_buffer_status.h"

namespace Cambuf {
namespace {

const char* StatusName(int32_t status)
{
    switch (status) {
        case HalCamera::OK:
            return "OK";
        case HalCamera::ERR_NO_MEMORY:
            return "ERR_NO_MEMORY";
        case HalCamera::ERR_ALREADY_EXISTS:
            return "ERR_ALREADY_EXISTS";
        case HalCamera::ERR_BAD_VALUE:
            return "ERR_BAD_VALUE";
        case HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM:
            return "ERR_CAMERA_BUFFER_INVALID_PARAM";
        case HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION:
            return "ERR_CAMERA_BUFFER_INVALID_OPERATION";
        case HalCamera::ERR_CAMERA_BUFFER_TIMEOUT:
            return "ERR_CAMERA_BUFFER_TIMEOUT";
        default:
            return "unnamed status";
    }
}

}  // namespace

std::string StatusText(int32_t status)
{
    // The longest name has 35 characters; with 13 for the parenthesised number and the terminator,
    // 49 bytes are needed.
    char text[80];
    // The cast matches PRIx32 and keeps the bits of a negative status: -1 prints as 0xffffffff.
    std::snprintf(text, sizeof(text), "%s (0x%" PRIx32 ")", StatusName(status), static_cast<uint32_t>(status));
    return text;
}

}  // namespace Cambuf
