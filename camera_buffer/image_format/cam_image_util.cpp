/*
 * Offers ResolveFormatAlias through the CamImageUtil class, adding no checks of its own.
 */
#include "cam_image_util.h"

#include "image_format/format_alias.h"

namespace HalCamera {

uint32_t CamImageUtil::ConvertFormat(uint32_t format, uint64_t usage)
{
    return ResolveFormatAlias(format, usage);
}

}  // namespace HalCamera
