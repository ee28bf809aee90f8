/*
 * Turns a frame file into a PNG. ViewFrame reads the record, has the layout computed for its
 * format and size with the caller's usage, compares the two, renders the picture and writes it,
 * stopping at the first step that returns a reason. The PNG is not begun until the picture is
 * complete. An empty string means success throughout.
 */
#include "frame_view.h"

#include <cinttypes>

#include "frame_file.h"
#include "frame_picture.h"
#include "layout_report.h"
#include "png_file.h"

namespace Cambuf {
namespace {

std::string Hex(uint64_t value)
{
    // Room for "0x", 16 digits and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%" PRIx64, value);
    return text;
}

// The record holds no usage: the layout is the library's for the usage given,
// and a record it does not match was made with another.
std::string LayoutMismatch(const FrameRecord& frame, const LayoutReport& layout)
{
    std::string asked = "format " + std::to_string(frame.format) + " at " + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height) + " with usage " + Hex(layout.input.usage);
    if (layout.Refused()) {
        return "the library refuses " + asked + ": " + layout.reason;
    }
    const HalCamera::ImageLayout& prop = layout.prop;
    std::string found;
    // The strides are compared once the size matches, so the message names one kind of difference.
    if (prop.size != frame.dataSize) {
        found = std::to_string(frame.dataSize) + " bytes of data, where the library lays out " + asked + " in " +
                std::to_string(prop.size);
    } else if (prop.stride != frame.stride || prop.byteStride != frame.byteStride) {
        found = "a stride of " + std::to_string(frame.stride) + " pixels and " + std::to_string(frame.byteStride) +
                " bytes, where the library gives " + asked + " " + std::to_string(prop.stride) + " and " +
                std::to_string(prop.byteStride);
    }
    return found.empty() ? "" : "the record has " + found + ": give the usage the frame was allocated with (--usage)";
}

}  // namespace

std::string ViewFrame(const std::string& framePath, const std::string& pngPath, const FrameView& view)
{
    FrameRecord frame;
    std::string why = ReadFrameFile(framePath, frame);
    if (!why.empty()) {
        return "cannot read the frame '" + framePath + "': " + why;
    }
    LibraryReasons reasons;
    LayoutReport layout = ComputeLayout({frame.format, frame.width, frame.height, view.usage}, reasons);
    // Has to come before rendering: RenderFrame takes the planes for this same usage, and with
    // another one the picture could be drawn from the wrong bytes without any error.
    why = LayoutMismatch(frame, layout);
    if (!why.empty()) {
        return why;
    }
    Picture picture;
    why = RenderFrame(frame, view.usage, view.bayerOrder, picture);
    if (!why.empty()) {
        return why;
    }
    why = WritePng(pngPath, picture);
    return why.empty() ? "" : "cannot write '" + pngPath + "': " + why;
}

}  // namespace Cambuf
