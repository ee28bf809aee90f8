// A frame file turned into a PNG picture: cambuf view, and the demo's frame.
#ifndef CAMBUF_TOOL_FRAME_VIEW_H
#define CAMBUF_TOOL_FRAME_VIEW_H

#include <cstdint>
#include <string>

namespace Cambuf {

struct FrameView {
    uint64_t usage = 0;               // the usage the frame was allocated with
    std::string bayerOrder = "RGGB";  // the filter order of a Bayer RAW frame
};

// Empty on success; otherwise why no picture was written: the file is no
// frame record, its record is not the library's layout for the usage given,
// its format cannot be shown, or the PNG could not be written.
std::string ViewFrame(const std::string& framePath, const std::string& pngPath, const FrameView& view);

}  // namespace Cambuf

#endif
