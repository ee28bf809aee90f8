// Each format code's layout in words, so a person can find a code without
// the source.
#ifndef CAMBUF_TOOL_FORMAT_DESCRIPTIONS_H
#define CAMBUF_TOOL_FORMAT_DESCRIPTIONS_H

#include <cstdint>

namespace Cambuf {

// nullptr for a code the library does not know.
const char* FormatDescription(uint32_t code);

}  // namespace Cambuf

#endif
