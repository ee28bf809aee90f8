// The planes of a request as the calculators lay them out, and the fourcc
// that describes them. The planes follow the fourcc family of the code's row,
// so a driver given both reads the same bytes the library laid out.
#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_status.h"
#include "image_format/image_format_calc.h"
#include "image_format/raw_calculators.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraBuffer-ImgFormatCalc");

namespace HalCamera {
namespace {

// How many planes a layout has and their order. The two planar shapes differ only in which chroma
// plane is listed as plane 1.
enum class PlaneShape { ONE_PLANE, SEMI_PLANAR_420, PLANAR_420, PLANAR_420_V_FIRST, PACKED };

// The first column with a fourcc names the family: the columns of a row
// describe the same memory.
uint32_t RowFourcc(const FormatFourccs& row)
{
    return row.drm != 0 ? row.drm : (row.v4l2Mplane != 0 ? row.v4l2Mplane : row.v4l2);
}

// A fourcc without a case here counts as one plane. A new multi-plane fourcc therefore needs a
// case, or its chroma would be left out of the planes and of the bounds check in LayOut.
PlaneShape ShapeOf(uint32_t fourcc)
{
    switch (fourcc) {
        case V4l2Format::NV12:
        case V4l2Format::NV21:
        case V4l2Format::NV12M:
        case V4l2Format::NV21M:
        case V4l2Format::P010:
            return PlaneShape::SEMI_PLANAR_420;
        case V4l2Format::YUV420:
        case V4l2Format::YUV420M:
            return PlaneShape::PLANAR_420;
        case V4l2Format::YVU420:
        case V4l2Format::YVU420M:
            return PlaneShape::PLANAR_420_V_FIRST;
        case V4l2Format::SRGGB10P:
        case V4l2Format::SRGGB12P:
            return PlaneShape::PACKED;
        default:
            return PlaneShape::ONE_PLANE;
    }
}

// Meant for the PACKED shape only: a code that is not one of the two 12-bit ones is measured as
// 10-bit.
uint64_t PackedRowBytes(uint32_t code, uint32_t width)
{
    if (code == FORMAT_RAW12_PACKED || code == FORMAT_RAW12_PACKED_DOUBLE) {
        return Packed_C<1, FORMAT_RAW12_PACKED>::RowBytes(width);
    }
    return Packed_C<1, FORMAT_RAW10_PACKED>::RowBytes(width);
}

void FillPlanes(const FourccRequest& request, const ImageProperty& prop, PlaneShape shape, FormatPlanes& planes)
{
    uint32_t height = request.height;
    planes.size = prop.size;
    planes.plane[0] = {0, prop.byteStride, height};
    planes.count = 1;
    switch (shape) {
        case PlaneShape::SEMI_PLANAR_420:
            // Odd heights round up, so 1081 luma rows give 541 chroma rows. The planar cases below
            // divide without rounding.
            planes.plane[1] = {prop.uOffset, prop.uStride, (height + 1) / 2};
            planes.count = 2;
            break;
        case PlaneShape::PLANAR_420:
            planes.plane[1] = {prop.uOffset, prop.uStride, height / 2};
            planes.plane[2] = {prop.vOffset, prop.vStride, height / 2};
            planes.count = 3;
            break;
        case PlaneShape::PLANAR_420_V_FIRST:
            // V takes plane 1 here, so the plane order matches the order the fourcc names.
            planes.plane[1] = {prop.vOffset, prop.vStride, height / 2};
            planes.plane[2] = {prop.uOffset, prop.uStride, height / 2};
            planes.count = 3;
            break;
        case PlaneShape::PACKED:
            // Replaces the byte stride set above with the length of a packed row, worked out from
            // the width.
            planes.plane[0].pitch = static_cast<uint32_t>(PackedRowBytes(request.code, request.width));
            break;
        case PlaneShape::ONE_PLANE:
            break;
    }
}

// Empty when the request is laid out; else why it is not.
const char* LayOut(const FourccRequest& request, FormatPlanes& planes)
{
    planes = {};
    const FormatFourccs* row = FindFormatFourccs(request.code);
    if (row == nullptr) {
        return "the library lays out no such code";
    }
    // A code can have a row but no fourcc in any column; its note then serves as the reason.
    if (RowFourcc(*row) == 0) {
        return row->note;
    }
    ImageProperty prop(request.width, request.height, request.code);
    if (ImageFormatCalc::Calc(Usage(request.usage), prop) != OK) {
        return "the library refuses this code, size or usage";
    }
    // Tested apart from the status, so an empty layout gets its own reason and not the one about a
    // plane ending past the buffer.
    if (prop.size == 0) {
        return "the library lays out no bytes for this size or usage";
    }
    FillPlanes(request, prop, ShapeOf(RowFourcc(*row)), planes);
    for (uint32_t i = 0; i < planes.count; ++i) {
        // The pitch is widened before multiplying, so the product cannot wrap at 32 bits. For a
        // semi-planar image with pitch 1920 and 1080 rows, luma ends at 2073600 and chroma at
        // 2073600 + 1920 x 540 = 3110400. A size of exactly 3110400 passes.
        if (planes.plane[i].offset + static_cast<uint64_t>(planes.plane[i].pitch) * planes.plane[i].rows > prop.size) {
            // Cleared again so that a refused request leaves no planes behind, as on the earlier
            // returns.
            planes = {};
            return "a plane would end past the buffer: the layout is short for this size and usage";
        }
    }
    return "";
}

// Only the 16-bit raw fourcc is narrowed, by the sample depth in the usage. Without a depth of 10,
// 12 or 14 it stays as it is.
uint32_t WithRawDepth(uint32_t fourcc, uint64_t usage)
{
    if (fourcc != V4l2Format::SRGGB16) {
        return fourcc;
    }
    switch (Usage(usage).BitFromUsage()) {
        case 10:
            return V4l2Format::SRGGB10;
        case 12:
            return V4l2Format::SRGGB12;
        case 14:
            return V4l2Format::SRGGB14;
        default:
            return fourcc;
    }
}

// The column pointer selects which API's fourcc is wanted, so the three public queries share this
// path. A fourcc of 0 means refused, with the reason beside it.
FourccAnswer Answer(const FourccRequest& request, uint32_t FormatFourccs::*column, FormatPlanes& planes)
{
    const char* refused = LayOut(request, planes);
    if (*refused != '\0') {
        return {0, refused};
    }
    // Safe to dereference: LayOut has already refused codes without a row.
    const FormatFourccs& row = *FindFormatFourccs(request.code);
    // The family may be known from another column while this API has no fourcc for it.
    if (row.*column == 0) {
        return {0, row.note};
    }
    return {WithRawDepth(row.*column, request.usage), ""};
}

// Where single-planar V4L2 expects the chroma planes: right after the luma
// rows, with the luma pitch (semi-planar) or half of it (planar).
const char* SinglePlanarMismatch(const FormatPlanes& planes)
{
    const FormatPlane& luma = planes.plane[0];
    if (planes.count < 2) {
        return "";
    }
    // With pitch 1920 and 1080 rows, chroma must start at 2073600. If the luma rows were padded to
    // 1088, it would start at 2088960 and be refused.
    if (planes.plane[1].offset != static_cast<uint64_t>(luma.pitch) * luma.rows) {
        return "the chroma plane does not follow the luma rows (usage bit 39 aligns their count): give the planes "
               "as multi-planar";
    }
    if (planes.count == 2) {
        return planes.plane[1].pitch == luma.pitch ? "" : "the chroma pitch differs from the luma pitch";
    }
    const FormatPlane& first = planes.plane[1];
    // Doubling the chroma pitch avoids the rounding that halving would bring: a luma pitch of 101
    // with a chroma pitch of 50 gives 100 and is refused.
    bool halfPitch = 2 * static_cast<uint64_t>(first.pitch) == luma.pitch && planes.plane[2].pitch == first.pitch;
    if (!halfPitch) {
        return "the chroma pitch is not half the luma pitch at this width: give the planes as multi-planar";
    }
    // Compares in plane order, so it holds whether U or V comes first.
    return planes.plane[2].offset == first.offset + static_cast<uint64_t>(first.pitch) * first.rows
               ? ""
               : "the second chroma plane does not follow the first";
}

}  // namespace

// The refusal reason goes to the log only; the caller sees the error code and empty planes.
int32_t CalcFormatPlanes(const FourccRequest& request, FormatPlanes& planes)
{
    const char* refused = LayOut(request, planes);
    if (*refused != '\0') {
        CAM_LOGE(
            "CalcFormatPlanes<150>: [%{public}s]no planes for format(%{public}u) %{public}ux%{public}u "
            "usage(0x%{public}lx): %{public}s",
            LOG_MODULE_CBA, request.code, request.width, request.height, static_cast<unsigned long>(request.usage),
            refused);
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    return OK;
}

// The single-planar form passes no chroma offsets, so a fourcc is given only if the planes lie
// where the driver will work them out to be.
FourccAnswer V4l2PixelFormat(const FourccRequest& request)
{
    FormatPlanes planes;
    FourccAnswer answer = Answer(request, &FormatFourccs::v4l2, planes);
    if (answer.fourcc == 0) {
        return answer;
    }
    const char* mismatch = SinglePlanarMismatch(planes);
    return *mismatch == '\0' ? answer : FourccAnswer{0, mismatch};
}

// No check on how the planes adjoin, since this form describes each plane separately. The planes
// computed here are dropped; CalcFormatPlanes returns them for the same request.
FourccAnswer V4l2MplanePixelFormat(const FourccRequest& request)
{
    FormatPlanes planes;
    return Answer(request, &FormatFourccs::v4l2Mplane, planes);
}

// Adjoining planes are not required here either, because DRM takes an offset and a pitch for each
// plane.
FourccAnswer DrmFourcc(const FourccRequest& request)
{
    FormatPlanes planes;
    return Answer(request, &FormatFourccs::drm, planes);
}

}  // namespace HalCamera
