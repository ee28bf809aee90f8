// The pixel format codes the library lays out: a name for each, and its
// layout in words. Codes 260 and 268 have no layout of their own: they are
// laid out as 269.
#ifndef CAMERA_BUFFER_FORMATS_H
#define CAMERA_BUFFER_FORMATS_H

#include <cstdint>

namespace HalCamera {

// Channel and chroma order are not part of a layout the library computes:
// they come from the graphics format a graphics handle of the code carries
// (RGBA_8888 is graphics format 12, NV21 the YCrCb 4:2:0 semi-planar format
// 25, ...). A code without one is named after its layout alone. Codes laid out
// alike say how they differ; where nothing the library holds tells them apart,
// the name carries the code.
// clang-format off
constexpr uint32_t FORMAT_BLOB = 257;                     // opaque, graphics BLOB
constexpr uint32_t FORMAT_OPAQUE = 259;                   // opaque, no graphics format
constexpr uint32_t FORMAT_USAGE_DEFINED = 260;            // NV21 with usage bit 5 or 6, else refused
constexpr uint32_t FORMAT_RGBA_8888 = 261;
constexpr uint32_t FORMAT_RGBX_8888 = 262;
constexpr uint32_t FORMAT_BGRA_8888 = 263;
constexpr uint32_t FORMAT_RGB_888 = 264;
constexpr uint32_t FORMAT_64BPP = 265;                    // graphics format 768, channels not given
constexpr uint32_t FORMAT_RGBA_1010102 = 266;
constexpr uint32_t FORMAT_RGB_565 = 267;
constexpr uint32_t FORMAT_NV21_ALIAS = 268;               // always laid out as FORMAT_NV21
constexpr uint32_t FORMAT_NV21 = 269;                     // Y plane, then interleaved Cr Cb
constexpr uint32_t FORMAT_YVU420 = 271;                   // planar Y, V, U; no graphics format
constexpr uint32_t FORMAT_16BPP_273 = 273;                // as FORMAT_16BPP_773
constexpr uint32_t FORMAT_RAW16 = 274;                    // no graphics format
constexpr uint32_t FORMAT_RAW16_GRAPHICS = 276;           // as FORMAT_RAW16, graphics format 770
constexpr uint32_t FORMAT_8BPP = 277;                     // rows aligned to 64 bytes
constexpr uint32_t FORMAT_Y16 = 278;                      // rows aligned to 16 pixels
constexpr uint32_t FORMAT_NV12_281 = 281;                 // as FORMAT_NV12
constexpr uint32_t FORMAT_NV12 = 513;                     // Y plane, then interleaved Cb Cr
constexpr uint32_t FORMAT_YUV420 = 514;                   // planar Y, U, V
constexpr uint32_t FORMAT_8BPP_UNALIGNED = 769;
constexpr uint32_t FORMAT_P010 = 770;                     // 2-byte samples, Cb Cr
constexpr uint32_t FORMAT_P010_CRCB = 771;                // 2-byte samples, Cr Cb
constexpr uint32_t FORMAT_YUV420_10BIT_REDUCED_PLUS_16TH = 772;
constexpr uint32_t FORMAT_16BPP_773 = 773;                // as FORMAT_16BPP_273
constexpr uint32_t FORMAT_32BPP = 774;                    // no graphics format
constexpr uint32_t FORMAT_YUV422I_PLUS_QUARTER = 775;
constexpr uint32_t FORMAT_YUV422I_10BIT_PACKED_PLUS_16TH = 776;
constexpr uint32_t FORMAT_YUV422I_10BIT_PLUS_16TH = 777;  // laid out as 809
constexpr uint32_t FORMAT_RAW_COMP_8BPP = 778;            // 1 byte a pixel
constexpr uint32_t FORMAT_RAW_COMP_7BPP = 779;            // 7/8 byte a pixel
constexpr uint32_t FORMAT_RAW_COMP_6BPP = 780;            // 3/4 byte a pixel
constexpr uint32_t FORMAT_RAW_COMP_10BPP = 781;           // 5/4 byte a pixel
constexpr uint32_t FORMAT_RAW16_PLUS_QUARTER = 782;
constexpr uint32_t FORMAT_RAW16_PLUS_16TH = 783;
constexpr uint32_t FORMAT_RAW16_PLUS_16TH_QUARTER = 784;
constexpr uint32_t FORMAT_RAW_ROWS_H100 = 785;            // height x 1.0
constexpr uint32_t FORMAT_RAW_ROWS_H110 = 786;            // height x 1.1
constexpr uint32_t FORMAT_RAW_ROWS_H120 = 787;            // height x 1.2
constexpr uint32_t FORMAT_RAW_BLOCK_COMP = 788;
constexpr uint32_t FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER = 789;
constexpr uint32_t FORMAT_RAW_BLOCK_COMP_PLUS_EIGHTH = 790;
constexpr uint32_t FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER_EIGHTH = 791;
constexpr uint32_t FORMAT_Y8_X1_6 = 792;                  // size x 8 / 5
constexpr uint32_t FORMAT_Y8_X2 = 793;                    // size x 2
constexpr uint32_t FORMAT_RAW10_PACKED = 794;
constexpr uint32_t FORMAT_RAW12_PACKED = 795;
constexpr uint32_t FORMAT_NV21_796 = 796;                 // as FORMAT_NV21
constexpr uint32_t FORMAT_NV21_DOUBLE = 797;              // FORMAT_NV21, size doubled
constexpr uint32_t FORMAT_RAW16_DOUBLE = 798;
constexpr uint32_t FORMAT_RAW10_PACKED_DOUBLE = 799;
constexpr uint32_t FORMAT_RAW12_PACKED_DOUBLE = 800;
constexpr uint32_t FORMAT_48BPP = 801;                    // no graphics format
constexpr uint32_t FORMAT_YUV420SP_10BIT_PLUS_16TH = 809; // laid out as 777
// clang-format on

struct FormatLayout {
    // Must be unique in the table: of two rows with the same code, the search would only ever
    // reach the first.
    uint32_t code;
    // Points to a string literal, so it stays valid for the whole run and nobody frees it.
    const char* words;
};

// clang-format off
inline constexpr FormatLayout FORMAT_LAYOUTS[] = {
    {FORMAT_BLOB, "opaque byte block, height must be 1"},
    {FORMAT_OPAQUE, "opaque byte block, height must be 1"},
    {FORMAT_USAGE_DEFINED, "as 269 with usage bit 5 or 6, else no layout"},
    {FORMAT_RGBA_8888, "one plane, 4 bytes per pixel"},
    {FORMAT_RGBX_8888, "one plane, 4 bytes per pixel"},
    {FORMAT_BGRA_8888, "one plane, 4 bytes per pixel"},
    {FORMAT_RGB_888, "one plane, 3 bytes per pixel"},
    {FORMAT_64BPP, "one plane, 8 bytes per pixel"},
    {FORMAT_RGBA_1010102, "one plane, 4 bytes per pixel"},
    {FORMAT_RGB_565, "one plane, 2 bytes per pixel"},
    {FORMAT_NV21_ALIAS, "as 269"},
    {FORMAT_NV21, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {FORMAT_YVU420, "8-bit 4:2:0 planar, V plane before U plane"},
    {FORMAT_16BPP_273, "one plane, 2 bytes per pixel"},
    {FORMAT_RAW16, "raw, 2 bytes per pixel, plane offset list"},
    {FORMAT_RAW16_GRAPHICS, "raw, 2 bytes per pixel, plane offset list"},
    {FORMAT_8BPP, "one plane, 1 byte per pixel"},
    {FORMAT_Y16, "one plane, 2 bytes per pixel, 16-pixel aligned"},
    {FORMAT_NV12_281, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {FORMAT_NV12, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {FORMAT_YUV420, "8-bit 4:2:0 planar, U plane before V plane"},
    {FORMAT_8BPP_UNALIGNED, "one 8-bit plane, no alignment"},
    {FORMAT_P010, "4:2:0 semi-planar, 2 bytes per sample"},
    {FORMAT_P010_CRCB, "4:2:0 semi-planar, 2 bytes per sample"},
    {FORMAT_YUV420_10BIT_REDUCED_PLUS_16TH, "ratio-reduced rows plus a 1/16 plane"},
    {FORMAT_16BPP_773, "one plane, 2 bytes per pixel"},
    {FORMAT_32BPP, "one plane, 4 bytes per pixel"},
    {FORMAT_YUV422I_PLUS_QUARTER, "interleaved, 2 bytes per pixel, plus a quarter-resolution plane"},
    {FORMAT_YUV422I_10BIT_PACKED_PLUS_16TH, "40 bytes per 16 pixels plus a 1/16 plane"},
    {FORMAT_YUV422I_10BIT_PLUS_16TH, "4 bytes per pixel plus a 1/16 plane"},
    {FORMAT_RAW_COMP_8BPP, "compressed raw rows, fixed ratio"},
    {FORMAT_RAW_COMP_7BPP, "compressed raw rows, fixed ratio"},
    {FORMAT_RAW_COMP_6BPP, "compressed raw rows, fixed ratio"},
    {FORMAT_RAW_COMP_10BPP, "compressed raw rows, fixed ratio"},
    {FORMAT_RAW16_PLUS_QUARTER, "raw, 2 bytes per pixel, size + size / 4"},
    {FORMAT_RAW16_PLUS_16TH, "raw, 2 bytes per pixel, size + size / 16"},
    {FORMAT_RAW16_PLUS_16TH_QUARTER, "raw, 2 bytes per pixel, size + size / 16 + size / 4"},
    {FORMAT_RAW_ROWS_H100, "raw rows, height x 1.0"},
    {FORMAT_RAW_ROWS_H110, "raw rows, height x 1.1"},
    {FORMAT_RAW_ROWS_H120, "raw rows, height x 1.2"},
    {FORMAT_RAW_BLOCK_COMP, "block-compressed rows by sample bit depth"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER, "block-compressed rows by sample bit depth, plus side planes"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_EIGHTH, "block-compressed rows by sample bit depth, plus side planes"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER_EIGHTH, "block-compressed rows by sample bit depth, plus side planes"},
    {FORMAT_Y8_X1_6, "one 8-bit plane, size x 8 / 5"},
    {FORMAT_Y8_X2, "one 8-bit plane, size x 2"},
    {FORMAT_RAW10_PACKED, "10-bit packed rows"},
    {FORMAT_RAW12_PACKED, "12-bit packed rows"},
    {FORMAT_NV21_796, "8-bit 4:2:0, luma plane and one interleaved chroma plane"},
    {FORMAT_NV21_DOUBLE, "8-bit 4:2:0 as 269, size doubled"},
    {FORMAT_RAW16_DOUBLE, "raw, 2 bytes per pixel, size x 2"},
    {FORMAT_RAW10_PACKED_DOUBLE, "10-bit packed rows, size x 2"},
    {FORMAT_RAW12_PACKED_DOUBLE, "12-bit packed rows, size x 2"},
    {FORMAT_48BPP, "one plane, 6 bytes per pixel"},
    {FORMAT_YUV420SP_10BIT_PLUS_16TH, "4 bytes per pixel plus a 1/16 plane"},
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
