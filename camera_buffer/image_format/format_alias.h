// The codes laid out as another code: 268 always, and 260 with usage bit 5 or
// 6, are laid out as 269. Inline: every Calc resolves its code.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_FORMAT_ALIAS_H
#define CAMERA_BUFFER_IMAGE_FORMAT_FORMAT_ALIAS_H

#include <cstdint>

#include "camera_buffer_formats.h"
#include "usage.h"

namespace HalCamera {

inline uint32_t ResolveFormatAlias(uint32_t format, uint64_t usage)
{
    constexpr uint64_t ALIAS_260_USAGE = UsageBit::CAMERA_OR_SYSTEM_A | UsageBit::FORMAT_260_AS_NV21;
    if (format == FORMAT_NV21_ALIAS) {
        return FORMAT_NV21;
    }
    if (format == FORMAT_USAGE_DEFINED && (usage & ALIAS_260_USAGE) != 0) {
        return FORMAT_NV21;
    }
    return format;
}

}  // namespace HalCamera

#endif
