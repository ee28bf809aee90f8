// A width and height as a person types them: "1920x1080", "1920 1080", or
// --width 1920 --height 1080. The last two are the only way to type a width
// of 0: "0x1080" reads as one hexadecimal number.
#ifndef CAMBUF_TOOL_GEOMETRY_ARGS_H
#define CAMBUF_TOOL_GEOMETRY_ARGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "command.h"

namespace Cambuf {

struct GeometryArgs {
    Args words;  // the positional words that name the size: none, one or two
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
};

// Empty on success; otherwise the reason, naming the bad argument. Without
// words or options the width and height keep their values.
std::string ResolveGeometry(const GeometryArgs& args, uint32_t& width, uint32_t& height);

}  // namespace Cambuf

#endif
