// The V4L2 and DRM pixel formats that describe the memory of a format code
// (camera_buffer_formats.h), and the plane offsets and pitches a driver is
// handed for a buffer of that code, so that a V4L2 or DRM caller does not
// recompute the layout.
//
// The numbers are the kernel's stable ABI, spelt here so that a host program
// needs no kernel header.
#ifndef CAMERA_BUFFER_FOURCC_H
#define CAMERA_BUFFER_FOURCC_H

#include <cstddef>
#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

// The first character in the lowest byte, as the kernel's v4l2_fourcc and
// fourcc_code build them.
constexpr uint32_t FourccCode(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// V4L2 pixel formats, named as V4L2_PIX_FMT_* without the prefix. The
// channel comments give the byte order in memory.
namespace V4l2Format {
constexpr uint32_t NV12 = FourccCode('N', 'V', '1', '2');
constexpr uint32_t NV21 = FourccCode('N', 'V', '2', '1');
constexpr uint32_t NV12M = FourccCode('N', 'M', '1', '2');
constexpr uint32_t NV21M = FourccCode('N', 'M', '2', '1');
constexpr uint32_t YUV420 = FourccCode('Y', 'U', '1', '2');
constexpr uint32_t YVU420 = FourccCode('Y', 'V', '1', '2');
constexpr uint32_t YUV420M = FourccCode('Y', 'M', '1', '2');
constexpr uint32_t YVU420M = FourccCode('Y', 'M', '2', '1');
constexpr uint32_t P010 = FourccCode('P', '0', '1', '0');
constexpr uint32_t RGBA32 = FourccCode('A', 'B', '2', '4');  // R G B A
constexpr uint32_t RGBX32 = FourccCode('X', 'B', '2', '4');  // R G B X
constexpr uint32_t ABGR32 = FourccCode('A', 'R', '2', '4');  // B G R A
constexpr uint32_t RGB24 = FourccCode('R', 'G', 'B', '3');   // R G B
constexpr uint32_t RGB565 = FourccCode('R', 'G', 'B', 'P');  // 16-bit little-endian R:G:B 5:6:5
constexpr uint32_t GREY = FourccCode('G', 'R', 'E', 'Y');
constexpr uint32_t Y16 = FourccCode('Y', '1', '6', ' ');
// Bayer, red first; the other three filter orders describe the same memory.
constexpr uint32_t SRGGB10 = FourccCode('R', 'G', '1', '0');  // in 16-bit samples
constexpr uint32_t SRGGB12 = FourccCode('R', 'G', '1', '2');
constexpr uint32_t SRGGB14 = FourccCode('R', 'G', '1', '4');
constexpr uint32_t SRGGB16 = FourccCode('R', 'G', '1', '6');
constexpr uint32_t SRGGB10P = FourccCode('p', 'R', 'A', 'A');  // 4 pixels in 5 bytes
constexpr uint32_t SRGGB12P = FourccCode('p', 'R', 'C', 'C');  // 2 pixels in 3 bytes
}  // namespace V4l2Format

// DRM formats, named as DRM_FORMAT_* without the prefix. DRM names the
// channels of a little-endian word from its high bits down.
namespace DrmFormat {
constexpr uint32_t NV12 = FourccCode('N', 'V', '1', '2');
constexpr uint32_t NV21 = FourccCode('N', 'V', '2', '1');
constexpr uint32_t YUV420 = FourccCode('Y', 'U', '1', '2');
constexpr uint32_t YVU420 = FourccCode('Y', 'V', '1', '2');
constexpr uint32_t P010 = FourccCode('P', '0', '1', '0');
constexpr uint32_t ABGR8888 = FourccCode('A', 'B', '2', '4');  // bytes R G B A
constexpr uint32_t XBGR8888 = FourccCode('X', 'B', '2', '4');  // bytes R G B X
constexpr uint32_t ARGB8888 = FourccCode('A', 'R', '2', '4');  // bytes B G R A
constexpr uint32_t BGR888 = FourccCode('B', 'G', '2', '4');    // bytes R G B
constexpr uint32_t RGB565 = FourccCode('R', 'G', '1', '6');
constexpr uint32_t ABGR2101010 = FourccCode('A', 'B', '3', '0');  // R in the low 10 bits
constexpr uint32_t R8 = FourccCode('R', '8', ' ', ' ');
constexpr uint32_t R16 = FourccCode('R', '1', '6', ' ');
}  // namespace DrmFormat

// What a row rests on. The library computes planes, strides, sample size and
// packing; it has no chroma or channel order of its own, which comes from the
// graphics format the handle adapter pairs with the code.
enum class FourccBasis : uint32_t {
    LAYOUT = 0,
    LAYOUT_AND_GRAPHICS_FORMAT = 1,
};

// 0 in a fourcc column means none; the note then says why.
struct FormatFourccs {
    uint32_t code;
    uint32_t v4l2;        // single-planar: all planes in one buffer, as the format places them
    uint32_t v4l2Mplane;  // multi-planar: one buffer per plane (a one-plane format is itself)
    uint32_t drm;
    FourccBasis basis;
    const char* note;
};

// The row of every code camera_buffer_formats.h names, in code order.
CAMERA_BUFFER_EXPORT const FormatFourccs* FormatFourccTable(size_t& count);
// The row of one code; nullptr for a code the library does not lay out.
CAMERA_BUFFER_EXPORT const FormatFourccs* FindFormatFourccs(uint32_t code);

struct FourccRequest {
    uint32_t code;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
};

// The planes a driver is handed, in the plane order of the code's fourccs.
// The pitch is the byte length of a row as the library lays it out, not
// always a stored stride: for 264 the byte stride (its pixel stride is the
// byte stride / 3 rounded down), for the packed raw codes the packed row (the
// stored stride is the width). A plane that a code lays out beyond these (a
// side plane, the second half of a doubled size) is not listed.
constexpr uint32_t MAX_FORMAT_PLANES = 3;
struct FormatPlane {
    uint32_t offset;  // from the buffer's first byte
    uint32_t pitch;
    uint32_t rows;
};
struct FormatPlanes {
    uint32_t count;
    FormatPlane plane[MAX_FORMAT_PLANES];
    uint64_t size;  // the buffer's GetSize() for this request
};

// OK, or ERR_CAMERA_BUFFER_INVALID_PARAM (logged) when no fourcc describes
// the code (its row's note says why) or the library lays out nothing for the
// request (260 without its usage bits, a size it refuses, an odd height of
// 271 or 514).
CAMERA_BUFFER_EXPORT int32_t CalcFormatPlanes(const FourccRequest& request, FormatPlanes& planes);

// A fourcc for a request, or 0 and the reason there is none. The usage
// chooses what the code alone does not: 260's layout, a raw code's sample
// bit depth (usage bits 24 to 26; none set is 16 bits).
struct FourccAnswer {
    uint32_t fourcc;
    const char* reason;  // empty when there is a fourcc
};

// Single-planar V4L2 places the chroma planes itself, so it answers none
// where the library's planes sit elsewhere: the chroma rows of usage bit 39
// after aligned luma rows, or a planar chroma pitch that is not half the luma
// pitch (271 and 514 at widths where up(width, 16) is no multiple of 32).
CAMERA_BUFFER_EXPORT FourccAnswer V4l2PixelFormat(const FourccRequest& request);
CAMERA_BUFFER_EXPORT FourccAnswer V4l2MplanePixelFormat(const FourccRequest& request);
CAMERA_BUFFER_EXPORT FourccAnswer DrmFourcc(const FourccRequest& request);

}  // namespace HalCamera

#endif
