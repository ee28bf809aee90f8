// Numbers as the user types them: decimal, or hexadecimal after "0x".
#ifndef CAMBUF_TOOL_NUMBER_PARSE_H
#define CAMBUF_TOOL_NUMBER_PARSE_H

#include <cstdint>
#include <string>

namespace Cambuf {

// The whole of [begin, end) must be the number; no sign, no spaces.
bool ParseU64(const char* begin, const char* end, uint64_t& value);
bool ParseU32(const char* begin, const char* end, uint32_t& value);
bool ParseU64(const std::string& text, uint64_t& value);
bool ParseU32(const std::string& text, uint32_t& value);
// "1920x1080", "0x780x0x438".
bool ParseDimensions(const std::string& text, uint32_t& width, uint32_t& height);

}  // namespace Cambuf

#endif
