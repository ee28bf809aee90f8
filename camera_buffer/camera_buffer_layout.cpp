/*
 * Answers layout questions through the format calculators. A size, format and usage go into an
 * ImageProperty, the calculator fills in the rest, and the result comes back as an ImageLayout
 * beside the calculator's status.
 */
#include "camera_buffer_layout.h"

#include "cam_image_util.h"
#include "image_format/image_format_calc.h"
#include "image_format/max_alloc_buf_size.h"
#include "image_format/size_stride_calculator.h"
#include "image_property.h"
#include "log/buffer_config.h"
#include "usage.h"

namespace HalCamera {

static_assert(DEFAULT_MAX_ALLOC_SIZE == MaxAllocBufSize::DEFAULT_MAX_SIZE, "one default limit");

int32_t CameraBufferLayout::Calc(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, ImageLayout& layout)
{
    ImageProperty prop(width, height, format);
    int32_t status = ImageFormatCalc::Calc(Usage(usage), prop);
    // Filled by position, so the order must match ImageLayout's members. This runs before the
    // status is returned, so a refused request overwrites layout too.
    layout = {prop.stride,  prop.byteStride, prop.uStride, prop.vStride,
              prop.uOffset, prop.vOffset,    prop.size,    prop.offsetVec};
    return status;
}

const char* CameraBufferLayout::CalculatorName(uint32_t format, uint64_t usage)
{
    return GetSizeStrideCalculatorName(CamImageUtil::ConvertFormat(format, usage));
}

std::string CameraBufferLayout::ConfigurationPath()
{
    return BufferConfig::Path();
}

}  // namespace HalCamera
