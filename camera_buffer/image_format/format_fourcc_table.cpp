// The fourcc row of every format code. A row that names a chroma or channel
// order rests on the graphics format the handle adapter pairs with the code;
// every other column rests on the layout the calculators compute.
#include <algorithm>
#include <iterator>

#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"

namespace HalCamera {
namespace {

using namespace V4l2Format;
namespace Drm = DrmFormat;
// The basis of rows that take no order from a graphics format. Rows with no fourcc at all carry it
// too, except FORMAT_P010_CRCB: that row is all zeros under GRAPHICS, because its Cr-first order
// is what rules the fourccs out.
constexpr FourccBasis LAYOUT = FourccBasis::LAYOUT;
// The basis of rows whose fourcc names an order the layout cannot show. The 8-bit semi-planar
// calculator sets uOffset and vOffset to the same value, so Cb-first and Cr-first frames are laid
// out alike and the paired graphics format decides between NV12 and NV21. If that pairing changes,
// these rows must change with it.
constexpr FourccBasis GRAPHICS = FourccBasis::LAYOUT_AND_GRAPHICS_FORMAT;

// Goes with zeros in each fourcc column. The opaque calculator accepts a height of 1 and answers
// the width as the size, so width there counts bytes, not pixels.
constexpr const char NO_PIXELS[] = "an opaque byte block: no pixel format describes it";
// The pixel size is known but not what the bits mean, so the fourcc columns stay 0 rather than
// guess an order.
constexpr const char NO_CHANNELS[] = "no channel order: no graphics format pairs with the code";
// SRGGB16 in these rows fixes the sample size and packing, not the colour order. A caller that
// knows the sensor's Bayer order has to apply it itself; the table cannot tell an RGGB sensor from
// a BGGR one.
constexpr const char RAW16[] =
    "2-byte raw samples, bit depth from usage bits 24 to 26 (none: 16); the Bayer order is the sensor's, named "
    "RGGB here; DRM has no raw formats";
// The number is the decimal format code of the row to compare with. The fourcc covers the first
// plane alone, so a size worked out from SRGGB16 comes out smaller than the buffer.
constexpr const char RAW16_SIDE[] =
    "as 274 for the first plane; the data after it has no fourcc; DRM has no raw formats";
// The rows that reach the same layout by another route, such as the alias and the doubled frame,
// carry their own note instead.
constexpr const char NV21_ORDER[] = "Cr before Cb: graphics format 25, YCrCb 4:2:0 semi-planar";
// The counterpart of NV21_ORDER: the plane sizes and offsets agree, and swapping the two would
// exchange the chroma samples without any size check noticing.
constexpr const char NV12_ORDER[] = "Cb before Cr: graphics format 24, YCbCr 4:2:0 semi-planar";
// GREY and R8 are used as plain one-byte containers here, so they do not promise that the samples
// are luma.
constexpr const char GREY_PLANE[] = "one 8-bit sample a pixel, whose meaning is the caller's";
// The extended 8-bit calculators scale the whole plane by 8/5 or 2. A plane of 64 x 16 = 1024
// bytes becomes 1638 or 2048, and the fourcc describes the first 1024.
constexpr const char Y8_EXTENDED[] = "one 8-bit sample a pixel for the first plane; the bytes after it have no fourcc";
// The stored stride cannot serve as a byte pitch. In MIPI 10-bit packing 4 pixels take 5 bytes, so
// a row of 4000 pixels holds 5000 bytes while the stored stride says 4000.
constexpr const char PACKED[] =
    "packed raw, the row length from the packing (the stored stride is the width); the library computes no bit "
    "order within a group, MIPI CSI-2 order assumed; DRM has no raw formats";
// Shared by the 10-bit rows whose extra plane is a sixteenth. A fourcc for the main plane alone is
// not offered, unlike the RAW16 rows with side data.
constexpr const char SIDE_PLANE[] = "10-bit rows with a side plane: no fourcc has this layout";
// Used for the row-compressed codes; the block-compressed ones have their own note because they
// lack even a pitch.
constexpr const char COMPRESSED[] = "compressed raw rows: no fourcc has this layout";

// clang-format off
constexpr FormatFourccs ROWS[] = {
    // code                                  V4L2      V4L2 multi-planar  DRM             basis     note
    {FORMAT_BLOB,                            0,        0,        0,                  LAYOUT,   NO_PIXELS},
    {FORMAT_OPAQUE,                          0,        0,        0,                  LAYOUT,   NO_PIXELS},
    {FORMAT_USAGE_DEFINED,                   NV21,     NV21M,    Drm::NV21,          GRAPHICS,
     "as 269 with usage bit 5 or 6; without them there is no layout"},
    {FORMAT_RGBA_8888,                       RGBA32,   RGBA32,   Drm::ABGR8888,      GRAPHICS,
     "bytes R G B A: graphics format 12, RGBA_8888"},
    {FORMAT_RGBX_8888,                       RGBX32,   RGBX32,   Drm::XBGR8888,      GRAPHICS,
     "bytes R G B X: graphics format 11, RGBX_8888"},
    {FORMAT_BGRA_8888,                       ABGR32,   ABGR32,   Drm::ARGB8888,      GRAPHICS,
     "bytes B G R A: graphics format 20, BGRA_8888"},
    {FORMAT_RGB_888,                         RGB24,    RGB24,    Drm::BGR888,        GRAPHICS,
     "bytes R G B: graphics format 13, RGB_888; the pitch is the byte stride, not 3 x stride"},
    {FORMAT_64BPP,                           0,        0,        0,                  LAYOUT,
     "8 bytes a pixel with no channel order: graphics format 768 gives none"},
    {FORMAT_RGBA_1010102,                    0,        0,        Drm::ABGR2101010,   GRAPHICS,
     "R in the low 10 bits of a 32-bit word: graphics format 34, RGBA_1010102; V4L2 has no 10-bit RGB format"},
    {FORMAT_RGB_565,                         RGB565,   RGB565,   Drm::RGB565,        GRAPHICS,
     "R in the high 5 bits of a 16-bit word: graphics format 3, RGB_565"},
    {FORMAT_NV21_ALIAS,                      NV21,     NV21M,    Drm::NV21,          GRAPHICS,
     "laid out as 269, whose graphics format a handle carries"},
    {FORMAT_NV21,                            NV21,     NV21M,    Drm::NV21,          GRAPHICS, NV21_ORDER},
    {FORMAT_YVU420,                          YVU420,   YVU420M,  Drm::YVU420,        LAYOUT,
     "the V plane before the U plane, as the layout places them; odd heights have no layout"},
    {FORMAT_16BPP_273,                       0,        0,        0,                  LAYOUT,   NO_CHANNELS},
    {FORMAT_RAW16,                           SRGGB16,  SRGGB16,  0,                  LAYOUT,   RAW16},
    {FORMAT_RAW16_GRAPHICS,                  SRGGB16,  SRGGB16,  0,                  LAYOUT,
     "as 274; graphics format 770 gives no order"},
    {FORMAT_8BPP,                            GREY,     GREY,     Drm::R8,            LAYOUT,   GREY_PLANE},
    {FORMAT_Y16,                             Y16,      Y16,      Drm::R16,           LAYOUT,
     "one 16-bit sample a pixel, whose meaning is the caller's"},
    {FORMAT_NV12_281,                        NV12,     NV12M,    Drm::NV12,          GRAPHICS, NV12_ORDER},
    {FORMAT_NV12,                            NV12,     NV12M,    Drm::NV12,          GRAPHICS, NV12_ORDER},
    {FORMAT_YUV420,                          YUV420,   YUV420M,  Drm::YUV420,        LAYOUT,
     "the U plane before the V plane, as the layout places them (graphics format 28, YCbCr 4:2:0 planar, "
     "agrees); odd heights have no layout"},
    {FORMAT_8BPP_UNALIGNED,                  GREY,     GREY,     Drm::R8,            LAYOUT,   GREY_PLANE},
    {FORMAT_P010,                            P010,     0,        Drm::P010,          GRAPHICS,
     "2-byte samples, Cb before Cr: graphics format 35, YCbCr P010; V4L2 has no multi-planar P010"},
    {FORMAT_P010_CRCB,                       0,        0,        0,                  GRAPHICS,
     "2-byte samples with Cr before Cb (graphics format 36, YCrCb P010): no V4L2 or DRM format has that order"},
    {FORMAT_YUV420_10BIT_REDUCED_PLUS_16TH,  0,        0,        0,                  LAYOUT,   SIDE_PLANE},
    {FORMAT_16BPP_773,                       0,        0,        0,                  LAYOUT,   NO_CHANNELS},
    {FORMAT_32BPP,                           0,        0,        0,                  LAYOUT,   NO_CHANNELS},
    {FORMAT_YUV422I_PLUS_QUARTER,            0,        0,        0,                  LAYOUT,
     "interleaved 4:2:2 with no sample order and a quarter plane: no fourcc has this layout"},
    {FORMAT_YUV422I_10BIT_PACKED_PLUS_16TH,  0,        0,        0,                  LAYOUT,   SIDE_PLANE},
    {FORMAT_YUV422I_10BIT_PLUS_16TH,         0,        0,        0,                  LAYOUT,   SIDE_PLANE},
    {FORMAT_RAW_COMP_8BPP,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_COMP_7BPP,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_COMP_6BPP,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_COMP_10BPP,                  0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW16_PLUS_QUARTER,              SRGGB16,  SRGGB16,  0,                  LAYOUT,   RAW16_SIDE},
    {FORMAT_RAW16_PLUS_16TH,                 SRGGB16,  SRGGB16,  0,                  LAYOUT,   RAW16_SIDE},
    {FORMAT_RAW16_PLUS_16TH_QUARTER,         SRGGB16,  SRGGB16,  0,                  LAYOUT,   RAW16_SIDE},
    {FORMAT_RAW_ROWS_H100,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_ROWS_H110,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_ROWS_H120,                   0,        0,        0,                  LAYOUT,   COMPRESSED},
    {FORMAT_RAW_BLOCK_COMP,                  0,        0,        0,                  LAYOUT,
     "block-compressed rows: no pitch, no fourcc"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER,     0,        0,        0,                  LAYOUT,
     "block-compressed rows: no pitch, no fourcc"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_EIGHTH,      0,        0,        0,                  LAYOUT,
     "block-compressed rows: no pitch, no fourcc"},
    {FORMAT_RAW_BLOCK_COMP_PLUS_QUARTER_EIGHTH, 0,     0,        0,                  LAYOUT,
     "block-compressed rows: no pitch, no fourcc"},
    {FORMAT_Y8_X1_6,                         GREY,     GREY,     Drm::R8,            LAYOUT,   Y8_EXTENDED},
    {FORMAT_Y8_X2,                           GREY,     GREY,     Drm::R8,            LAYOUT,   Y8_EXTENDED},
    {FORMAT_RAW10_PACKED,                    SRGGB10P, SRGGB10P, 0,                  LAYOUT,   PACKED},
    {FORMAT_RAW12_PACKED,                    SRGGB12P, SRGGB12P, 0,                  LAYOUT,   PACKED},
    {FORMAT_NV21_796,                        NV21,     NV21M,    Drm::NV21,          GRAPHICS, NV21_ORDER},
    {FORMAT_NV21_DOUBLE,                     NV21,     NV21M,    Drm::NV21,          GRAPHICS,
     "the first half: as 269; the second half has no fourcc"},
    {FORMAT_RAW16_DOUBLE,                    SRGGB16,  SRGGB16,  0,                  LAYOUT,   RAW16_SIDE},
    {FORMAT_RAW10_PACKED_DOUBLE,             SRGGB10P, SRGGB10P, 0,                  LAYOUT,
     "the first half: as 794; the second half has no fourcc"},
    {FORMAT_RAW12_PACKED_DOUBLE,             SRGGB12P, SRGGB12P, 0,                  LAYOUT,
     "the first half: as 795; the second half has no fourcc"},
    {FORMAT_48BPP,                           0,        0,        0,                  LAYOUT,   NO_CHANNELS},
    {FORMAT_YUV420SP_10BIT_PLUS_16TH,        0,        0,        0,                  LAYOUT,   SIDE_PLANE},
};
// clang-format on

constexpr bool InCodeOrder()
{
    // Starts at 1 because each step looks back at the row before it.
    for (size_t i = 1; i < std::size(ROWS); ++i) {
        // Equal codes fail as well as descending ones. With two rows of one code the search would
        // stop at the first, and the second could not be reached.
        if (ROWS[i - 1].code >= ROWS[i].code) {
            return false;
        }
    }
    return true;
}
// Evaluated while compiling, so a row inserted out of place stops the build instead of making some
// lookups miss at run time. A new code therefore goes at its numeric position, not at the end.
static_assert(InCodeOrder(), "FindFormatFourccs searches the rows by code");

}  // namespace

// Gives the whole table for walking, in ascending code order. The rows have static storage: the
// pointer stays valid for the life of the library and the caller must not free it.
const FormatFourccs* FormatFourccTable(size_t& count)
{
    // Counts rows, not bytes, so valid indexes run from 0 to count - 1.
    count = std::size(ROWS);
    return ROWS;
}

// Binary search for the row of one code. Null means the table has no such code; a row that is
// found can still hold 0 in some or all fourcc columns, so callers have to test both.
const FormatFourccs* FindFormatFourccs(uint32_t code)
{
    // Finds the first row whose code is not below the wanted one, which need not be a match. The
    // lambda compares a row with a bare code, so no dummy row has to be built for the search.
    const FormatFourccs* row = std::lower_bound(std::begin(ROWS), std::end(ROWS), code,
                                                [](const FormatFourccs& r, uint32_t c) { return r.code < c; });
    // The end test must come first: a code above the last row yields the end pointer, which cannot
    // be read. The equality test then drops near misses: with codes 1, 3 and 5, a search for 4
    // stops at 5 and returns null.
    return row != std::end(ROWS) && row->code == code ? row : nullptr;
}

}  // namespace HalCamera
