/*
 * Turns a format code, dimensions and usage into strides, plane offsets and a size. Each public
 * entry resolves the code through the alias step, picks a calculator and tests the one function
 * pointer it needs. Calc alone adds limits: dimensions before the calculator runs, the
 * page-rounded size after it. GetStride and GetSize return the calculator's answer as it is. No
 * state is kept here; the limit comes from MaxAllocBufSize.
 */
#include "image_format/image_format_calc.h"

#include "camera_buffer_status.h"
#include "image_format/format_alias.h"
#include "image_format/max_alloc_buf_size.h"
#include "image_format/size_stride_calculator.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraBuffer-ImgFormatCalc");

namespace HalCamera {
namespace {

// Must stay a power of two, since Calc rounds with a bit mask.
constexpr uint64_t SIZE_ALIGNMENT = 4096;

// The messages are out of line so that the checks stay a few
// compares on the path every buffer takes.
#define FORMAT_CALC_OUT_OF_LINE __attribute__((noinline))

FORMAT_CALC_OUT_OF_LINE void LogDimensionOverflow(uint32_t width, uint32_t height)
{
    CAM_LOGE("Verify<953>: [%{public}s]size is overflow! width(%{public}u), height(%{public}u)", LOG_MODULE_CBA, width,
             height);
}

FORMAT_CALC_OUT_OF_LINE void LogAreaOverflow(uint32_t width, uint32_t height)
{
    CAM_LOGE("Verify<958>: [%{public}s]buffer size is overflow(%{public}u * %{public}u)", LOG_MODULE_CBA, width,
             height);
}

FORMAT_CALC_OUT_OF_LINE void LogSizeOverflow(uint64_t size)
{
    CAM_LOGE("Verify<972>: [%{public}s]buffer size is overflow (%{public}lu)", LOG_MODULE_CBA, size);
}

// Prints the code the caller passed, not the alias it resolved to.
FORMAT_CALC_OUT_OF_LINE void LogNoCalc(uint32_t format)
{
    CAM_LOGE("Calc<1025>: [%{public}s]failed! format(%{public}u) not define Calculator::Calc!", LOG_MODULE_CBA, format);
}

FORMAT_CALC_OUT_OF_LINE void LogPropertyLines(const ImageProperty& prop)
{
    CAM_LOGV(
        "LogImagePropertyInfo<1068>: [%{public}s]width(%{public}u), height(%{public}u), format(%{public}u), "
        "size(%{public}lu), stride(%{public}u), byteStride(%{public}u)",
        LOG_MODULE_CBA, prop.width, prop.height, prop.format, prop.size, prop.stride, prop.byteStride);
    CAM_LOGV(
        "LogImagePropertyInfo<1071>: [%{public}s]ustride(%{public}u), uoffset(%{public}u), vstride(%{public}u), "
        "voffset(%{public}u)",
        LOG_MODULE_CBA, prop.uStride, prop.uOffset, prop.vStride, prop.vOffset);
}

// Compares the pixel count, not bytes, so a wide pixel format can pass here and still fail
// VerifySize. With the default limit 0x20000000, 32768 x 16384 is exactly equal and passes; one
// more row fails.
bool VerifyDimensions(const ImageProperty& prop, uint64_t maxSize)
{
    if (maxSize < prop.width || maxSize < prop.height) {
        LogDimensionOverflow(prop.width, prop.height);
        return false;
    }
    // The cast makes the product 64 bits wide; in 32 bits 65536 x 65536 would wrap to 0 and pass.
    if (static_cast<uint64_t>(prop.width) * prop.height > maxSize) {
        LogAreaOverflow(prop.width, prop.height);
        return false;
    }
    return true;
}

bool VerifySize(uint64_t size, uint64_t maxSize)
{
    if (maxSize < size) {
        LogSizeOverflow(size);
        return false;
    }
    return true;
}

// The usage takes part in the alias step, so one code can reach different calculators. Any pointer
// in the result may be null and is tested before the call.
SizeStrideCalculator CalculatorFor(uint32_t format, const Usage& usage)
{
    return GetSizeStrideCalculator(ResolveFormatAlias(format, usage.GetUsage()));
}

// One gate check when the verbose lines are off.
inline void LogPropertyWhenVerbose(const ImageProperty& prop)
{
    if (__builtin_expect(Log::Enabled(Log::GATE_VERBOSE), 0)) {
        LogPropertyLines(prop);
    }
}

}  // namespace

int32_t ImageFormatCalc::Calc(const Usage& usage, ImageProperty& prop)
{
    // Runs before the calculator, so a refusal here leaves prop unchanged.
    if (!VerifyDimensions(prop, MaxAllocBufSize::Get())) {
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    SizeStrideCalculator calculator = CalculatorFor(prop.format, usage);
    if (__builtin_expect(calculator.Calc == nullptr, 0)) {
        LogNoCalc(prop.format);
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    // Rounds up to whole 4096-byte blocks: 1 gives 4096, 4096 stays, 4097 gives 8192, and 0 stays
    // 0.
    uint64_t size = (calculator.Calc(prop, usage) + SIZE_ALIGNMENT - 1) & ~(SIZE_ALIGNMENT - 1);
    prop.size = size;
    // The rounded size is what counts: under a limit of 5000, a raw size of 4097 becomes 8192 and
    // is refused. prop.size already holds that value.
    if (!VerifySize(size, MaxAllocBufSize::Get())) {
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    LogPropertyWhenVerbose(prop);  // LogImagePropertyInfo, without the exported call
    return OK;
}

uint32_t ImageFormatCalc::GetStride(uint32_t width, uint32_t format, const Usage& usage)
{
    SizeStrideCalculator calculator = CalculatorFor(format, usage);
    if (calculator.GetStride == nullptr) {
        CAM_LOGE("GetStride<1045>: [%{public}s]failed! format(%{public}u) not define Calculator::GetStride! return 0",
                 LOG_MODULE_CBA, format);
        return 0;
    }
    return calculator.GetStride(width, usage);
}

// Can be below the size Calc stores. An 8-bit 4:2:0 frame of 100 x 100 with no special usage takes
// 128 x (100 + 51) = 19328 bytes here and 20480 from Calc.
uint64_t ImageFormatCalc::GetSize(uint32_t width, uint32_t height, uint32_t format, const Usage& usage)
{
    SizeStrideCalculator calculator = CalculatorFor(format, usage);
    if (calculator.GetSize == nullptr) {
        CAM_LOGE("GetSize<1056>: [%{public}s]failed! format(%{public}u) not define Calculator::GetSize! return 0",
                 LOG_MODULE_CBA, format);
        return 0;
    }
    return calculator.GetSize(width, height, usage);
}

void ImageFormatCalc::LogImagePropertyInfo(const ImageProperty& prop)
{
    LogPropertyWhenVerbose(prop);
}

}  // namespace HalCamera
