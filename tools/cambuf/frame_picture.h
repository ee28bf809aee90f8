// A frame's bytes as an 8-bit RGB picture, read through the layout the
// library computes for the frame's format, size and usage. YUV is shown with
// the full-range BT.601 matrix; samples wider than 8 bits by their top bits;
// Bayer RAW by one colour per 2x2 cell.
#ifndef CAMBUF_TOOL_FRAME_PICTURE_H
#define CAMBUF_TOOL_FRAME_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame_file.h"
#include "layout_report.h"

namespace Cambuf {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // rows of width x 3 bytes, top first
};

// The colour of each sample of a 2x2 Bayer cell, in reading order: "RGGB",
// "BGGR", "GRBG" or "GBRG".
bool IsBayerOrder(const std::string& order);

// Empty on success; otherwise why the frame cannot be shown.
std::string RenderFrame(const FrameRecord& frame, const LayoutReport& layout, const std::string& bayerOrder,
                        Picture& picture);

}  // namespace Cambuf

#endif
