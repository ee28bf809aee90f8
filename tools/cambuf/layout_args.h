// What a layout is asked for, as a person types it: the size as
// "1920x1080", "1920 1080" or --width 1920 --height 1080 (the only way to
// type a width of 0: "0x1080" reads as one hexadecimal number), and --usage.
// formats and layout read it the same way.
#ifndef CAMBUF_TOOL_LAYOUT_ARGS_H
#define CAMBUF_TOOL_LAYOUT_ARGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "layout_report.h"
#include "option_parser.h"

namespace Cambuf {

// --usage, --width and --height.
const std::vector<KnownOption>& LayoutOptions();

// The options a command knows: the layout options followed by its own.
std::vector<KnownOption> WithLayoutOptions(std::vector<KnownOption> own);

// Empty on success; otherwise the reason, naming the bad argument. sizeWords
// are the positional words that name the size: none, one or two. Without
// them or the options, the width and height keep their values.
std::string ReadLayoutRequest(const ParsedOptions& parsed, const Args& sizeWords, LayoutInput& input);

}  // namespace Cambuf

#endif
