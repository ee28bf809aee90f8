// A frame's bytes as an 8-bit RGB picture. What the bytes are comes from the
// library: the V4L2 or DRM format that describes the frame's format code
// (its chroma and channel order, its sample depth) and the planes a driver
// is handed for it. YUV is shown with the full-range BT.601 matrix, samples
// wider than 8 bits by their top bits, Bayer RAW by one colour per 2x2 cell.
#ifndef CAMBUF_TOOL_FRAME_PICTURE_H
#define CAMBUF_TOOL_FRAME_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame_file.h"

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
std::string RenderFrame(const FrameRecord& frame, uint64_t usage, const std::string& bayerOrder, Picture& picture);

}  // namespace Cambuf

#endif
