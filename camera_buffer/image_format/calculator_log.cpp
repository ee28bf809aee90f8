/*
 * Writes the error lines for sizes the format calculators refuse. The functions only log and
 * return nothing, so the calculator still has to give its own failure result, as GetFbcdSize does
 * by returning 0 after its message.
 */
#include "image_format/calculator_log.h"

#include "log/hal_log.h"

HAL_LOG_TAG("CameraBuffer-ImgFormatCalc");

namespace HalCamera {

void LogBlobHeightFailure(uint32_t height, uint32_t format)
{
    CAM_LOGE(
        "GetSize<750>: [%{public}s]buffer with BLOB or OPAQUE must have height 1! height(%{public}u), "
        "format(%{public}u)",
        LOG_MODULE_CBA, height, format);
}

void LogPlanarHeightFailure(uint32_t height, uint32_t format)
{
    CAM_LOGE(
        "GetSize<760>: [%{public}s]planar 4:2:0 buffer must have an even height! height(%{public}u), "
        "format(%{public}u)",
        LOG_MODULE_CBA, height, format);
}

void LogFbcdBitDepthFailure(uint64_t usage, uint32_t format)
{
    CAM_LOGE("GetFbcdSize<635>: [%{public}s]Get Size And Dimensions fail, (0x%{public}lx), format(%{public}u)",
             LOG_MODULE_CBA, usage, format);
}

}  // namespace HalCamera
