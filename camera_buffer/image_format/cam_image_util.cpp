#include "cam_image_util.h"

#include "usage.h"

namespace HalCamera {
namespace {
constexpr uint32_t FORMAT_YCRCB_420_SP = 269;
constexpr uint32_t FORMAT_ALIAS_268 = 268;
constexpr uint32_t FORMAT_ALIAS_260 = 260;
constexpr uint64_t ALIAS_260_USAGE = UsageBit::CAMERA_OR_SYSTEM_A | UsageBit::FORMAT_260_AS_NV21;
}  // namespace

uint32_t CamImageUtil::ConvertFormat(uint32_t format, uint64_t usage)
{
    if (format == FORMAT_ALIAS_268) {
        return FORMAT_YCRCB_420_SP;
    }
    if (format == FORMAT_ALIAS_260 && (usage & ALIAS_260_USAGE) != 0) {
        return FORMAT_YCRCB_420_SP;
    }
    return format;
}

}  // namespace HalCamera
