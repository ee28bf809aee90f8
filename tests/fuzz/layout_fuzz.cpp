// Any format code, width, height and usage: the layout calculation neither
// misbehaves nor hands out a layout that breaks its own invariants.
#include <algorithm>
#include <vector>

#include "cam_image_util.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_status.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "image_format/format_calculator_table.h"
#include "image_format/image_format_calc.h"
#include "image_format/max_alloc_buf_size.h"
#include "image_property.h"
#include "usage.h"

namespace {

const std::vector<uint32_t>& RegisteredCodes()
{
#define REGISTERED_CODE(code, calculator, unit) code,
    static const std::vector<uint32_t> codes = {IMAGE_FORMAT_CALCULATORS(REGISTERED_CODE) 260, 268};
#undef REGISTERED_CODE
    return codes;
}

// One plane (or planes stacked below it) of whole rows: the rows fit the size.
bool IsRowLayout(uint32_t code)
{
    static const uint32_t ROW_CODES[] = {261, 262, 263, 264, 265, 266, 267, 269, 271, 273, 274, 276, 277,
                                         278, 281, 513, 514, 770, 771, 773, 774, 796, 797, 798, 801};
    return std::find(std::begin(ROW_CODES), std::end(ROW_CODES), code) != std::end(ROW_CODES);
}

// The planes handed to a driver lie inside the buffer, and a fourcc answer
// has a reason exactly when it is none.
void CheckDriverPlanes(const HalCamera::FourccRequest& request)
{
    HalCamera::FormatPlanes planes{};
    if (HalCamera::CalcFormatPlanes(request, planes) == HalCamera::OK) {
        FUZZ_CHECK(planes.count >= 1 && planes.count <= HalCamera::MAX_FORMAT_PLANES);
        for (uint32_t i = 0; i < planes.count; ++i) {
            const HalCamera::FormatPlane& plane = planes.plane[i];
            FUZZ_CHECK(plane.offset + static_cast<uint64_t>(plane.pitch) * plane.rows <= planes.size);
        }
    }
    for (const HalCamera::FourccAnswer& answer :
         {HalCamera::V4l2PixelFormat(request), HalCamera::V4l2MplanePixelFormat(request),
          HalCamera::DrmFourcc(request)}) {
        FUZZ_CHECK((answer.fourcc == 0) == (answer.reason[0] != '\0'));
    }
}

}  // namespace

CAMBUF_FUZZ_TARGET(Layout)
{
    CambufFuzz::FuzzInput input(data, size);
    uint32_t format = input.Take<uint32_t>();
    uint32_t width = input.Take<uint32_t>();
    uint32_t height = input.Take<uint32_t>();
    uint64_t usage = input.Take<uint64_t>();
    // A set top bit picks a registered code, so most inputs reach a calculator.
    if ((format & 0x80000000U) != 0) {
        format = RegisteredCodes()[format % RegisteredCodes().size()];
    }
    CheckDriverPlanes({format, width, height, usage});
    HalCamera::Usage flags(usage);
    HalCamera::ImageProperty prop(width, height, format);
    int32_t status = HalCamera::ImageFormatCalc::Calc(flags, prop);
    (void)HalCamera::ImageFormatCalc::GetStride(width, format, flags);
    (void)HalCamera::ImageFormatCalc::GetSize(width, height, format, flags);
    if (status != HalCamera::OK) {
        return 0;
    }
    FUZZ_CHECK(prop.size % 4096 == 0);
    // No configuration file is written: the default limit holds.
    FUZZ_CHECK(prop.size <= HalCamera::MaxAllocBufSize::DEFAULT_MAX_SIZE);
    if (prop.size == 0) {
        return 0;  // a format without a size for this geometry or usage
    }
    // A plane may be empty (a quarter plane of a one-row image) and start at the end.
    for (uint32_t offset : prop.GetOffsetVec()) {
        FUZZ_CHECK(offset <= prop.size);
    }
    FUZZ_CHECK(prop.uOffset <= prop.size);
    FUZZ_CHECK(prop.vOffset <= prop.size);
    if (IsRowLayout(HalCamera::CamImageUtil::ConvertFormat(format, usage))) {
        FUZZ_CHECK(prop.size >= static_cast<uint64_t>(prop.byteStride) * prop.height);
    }
    return 0;
}
