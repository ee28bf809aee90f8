// The pixel format codes the library lays out, each with its layout in words.
// Codes 260 and 268 have no layout of their own: they are laid out as 269.
#ifndef CAMERA_BUFFER_FORMATS_H
#define CAMERA_BUFFER_FORMATS_H

#include <cstdint>

namespace HalCamera {

// One row of the table below, which FormatLayoutWords searches by code. The rows are in ascending
// order for the reader only; the search does not rely on it. Codes are not contiguous (258 and 270
// have no row), so a code cannot serve as an index into the table.
struct FormatLayout {
    // Must be unique in the table: of two rows with the same code, the search would only ever
    // reach the first.
    uint32_t code;
    // Points to a string literal, so it stays valid for the whole run and nobody frees it.
    const char* words;
};

// clang-format off
inline constexpr FormatLayout FORMAT_LAYOUTS[] = {
    {257, "opaque byte block, height must be 1"},
    {259, "opaque byte block, height must be 1"},
    {260, "as 269 with usage bit 5 or 6, else no layout"},
    {261, "one plane, 4 bytes per pixel"},
    {262, "one plane, 4 bytes per pixel"},
    {263, "one plane, 4 bytes per pixel"},
    {264, "one plane, 3 bytes per pixel"},
    {265, "one plane, 8 bytes per pixel"},
    {266, "one plane, 4 bytes per pixel"},
    {267, "one plane, 2 bytes per pixel"},
    {268, "as 269"},
    {269, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {271, "8-bit 4:2:0 planar, V plane before U plane"},
    {273, "one plane, 2 bytes per pixel"},
    {274, "raw, 2 bytes per pixel, plane offset list"},
    {276, "raw, 2 bytes per pixel, plane offset list"},
    {277, "one plane, 1 byte per pixel"},
    {278, "one plane, 2 bytes per pixel, 16-pixel aligned"},
    {281, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {513, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {514, "8-bit 4:2:0 planar, U plane before V plane"},
    {769, "one 8-bit plane, no alignment"},
    {770, "4:2:0 semi-planar, 2 bytes per sample"},
    {771, "4:2:0 semi-planar, 2 bytes per sample"},
    {772, "ratio-reduced rows plus a 1/16 plane"},
    {773, "one plane, 2 bytes per pixel"},
    {774, "one plane, 4 bytes per pixel"},
    {775, "interleaved, 2 bytes per pixel, plus a quarter-resolution plane"},
    {776, "40 bytes per 16 pixels plus a 1/16 plane"},
    {777, "4 bytes per pixel plus a 1/16 plane"},
    {778, "compressed raw rows, fixed ratio"},
    {779, "compressed raw rows, fixed ratio"},
    {780, "compressed raw rows, fixed ratio"},
    {781, "compressed raw rows, fixed ratio"},
    {782, "raw, 2 bytes per pixel, size + size / 4"},
    {783, "raw, 2 bytes per pixel, size + size / 16"},
    {784, "raw, 2 bytes per pixel, size + size / 16 + size / 4"},
    {785, "raw rows, height x 1.0"},
    {786, "raw rows, height x 1.1"},
    {787, "raw rows, height x 1.2"},
    {788, "block-compressed rows by sample bit depth"},
    {789, "block-compressed rows by sample bit depth, plus side planes"},
    {790, "block-compressed rows by sample bit depth, plus side planes"},
    {791, "block-compressed rows by sample bit depth, plus side planes"},
    {792, "one 8-bit plane, size x 8 / 5"},
    {793, "one 8-bit plane, size x 2"},
    {794, "10-bit packed rows"},
    {795, "12-bit packed rows"},
    {796, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {797, "8-bit 4:2:0 as 269, size doubled"},
    {798, "raw, 2 bytes per pixel, size x 2"},
    {799, "10-bit packed rows, size x 2"},
    {800, "12-bit packed rows, size x 2"},
    {801, "one plane, 6 bytes per pixel"},
    {809, "4 bytes per pixel plus a 1/16 plane"},
};
// clang-format on

// The layout of a code in words; nullptr for a code the library does not know.
constexpr const char* FormatLayoutWords(uint32_t code)
{
    // A linear scan that can also run at compile time, as table and function are both constexpr.
    // For 261 it passes the rows 257, 259 and 260 and stops at the fourth.
    for (const FormatLayout& layout : FORMAT_LAYOUTS) {
        if (layout.code == code) {
            // The words come back as written, with no reference followed: 268 gives "as 269", not
            // the text of 269. A non-null result does not prove a layout either, since 260 has a
            // row but depends on the usage bits.
            return layout.words;
        }
    }
    // Reached only after every row was compared, for example with 270. Callers must test for null
    // before they print the result.
    return nullptr;
}

}  // namespace HalCamera

#endif
