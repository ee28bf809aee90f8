/*
 * Translates camera formats by searching one constant table and camera usage masks bit by bit
 * through another. Neither conversion keeps state, so no lock or call order is needed. Unknown
 * input is logged and answered with 0 or with the bits that did match, so neither conversion
 * reports an error.
 */
#include "adapter/gralloc_info_adapter.h"

#include "log/hal_log.h"

HAL_LOG_TAG("GrallocHandle");

namespace HalCamera {
namespace {

struct FormatPair {
    int32_t graphics;
    uint32_t camera;
};

// Several camera codes may share one graphics code (269, 796 and 797 all give 25), so the table
// cannot be read backwards.
constexpr FormatPair FORMATS[] = {
    {12, 261}, {11, 262},  {20, 263}, {13, 264}, {768, 265}, {34, 266}, {3, 267},
    {22, 272}, {25, 269},  {25, 796}, {25, 797}, {24, 513},  {24, 281}, {28, 514},
    {30, 282}, {769, 268}, {38, 257}, {38, 258}, {770, 276}, {36, 771}, {35, 770},
};

struct UsagePair {
    uint64_t camera;
    uint64_t graphics;
};

constexpr UsagePair USAGES[] = {
    {0x1, 0x1 | 0x20}, {0x2, 0x2},     {0x10, 0x4000},      {0x20, 0x2000},       {0x40, 0x1000},
    {0x100, 0x400},    {0x200, 0x200}, {0x800, 1ULL << 58}, {0x4000, 1ULL << 57},
};

// Camera bits that mean nothing to the graphics side: bits 12, 20 to 27 and 37.
constexpr uint64_t ACCEPTED_WITHOUT_COUNTERPART = 0x200FF01000ULL;

}  // namespace

int32_t GrallocInfoAdapter::ConvertFormatFromHal(uint32_t format, uint64_t usage, const std::string& name)
{
    (void)usage;
    for (const FormatPair& pair : FORMATS) {
        if (pair.camera == format) {
            return pair.graphics;
        }
    }
    CAM_LOGE("ConvertFormatFromHal<103>: [%{public}s]can not find matched src format(%{public}u) name(%{public}s)",
             LOG_MODULE_CBA, format, name.c_str());
    return 0;
}

uint64_t GrallocInfoAdapter::ConvertUsageFromHal(uint64_t usage, const std::string& name)
{
    uint64_t graphics = 0;
    // Tracks the bits still unexplained, for the warning only: with usage 0x1081, bit 0x1 gives
    // 0x21, bit 0x1000 is masked out here, and 0x80 remains to be logged.
    uint64_t remain = usage & ~ACCEPTED_WITHOUT_COUNTERPART;
    for (const UsagePair& pair : USAGES) {
        if ((usage & pair.camera) != 0) {
            graphics |= pair.graphics;
            remain &= ~pair.camera;
        }
    }
    if (remain != 0) {
        CAM_LOGW("ConvertUsageFromHal<123>: [%{public}s]unsupported usage. remain usage(%{public}#lx) name(%{public}s)",
                 LOG_MODULE_CBA, static_cast<unsigned long>(remain), name.c_str());
    }
    return graphics;
}

}  // namespace HalCamera
