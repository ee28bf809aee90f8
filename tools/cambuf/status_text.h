// A status as cambuf prints it everywhere: its name and its 32-bit value in
// hexadecimal, "ERR_CAMERA_BUFFER_INVALID_PARAM (0x80010f02)".
#ifndef CAMBUF_TOOL_STATUS_TEXT_H
#define CAMBUF_TOOL_STATUS_TEXT_H

#include <cstdint>
#include <string>

namespace Cambuf {

std::string StatusText(int32_t status);

}  // namespace Cambuf

#endif
