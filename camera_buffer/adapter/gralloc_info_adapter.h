// Camera format codes and usage flags in the graphics allocator's terms.
#ifndef CAMERA_BUFFER_ADAPTER_GRALLOC_INFO_ADAPTER_H
#define CAMERA_BUFFER_ADAPTER_GRALLOC_INFO_ADAPTER_H

#include <cstdint>
#include <string>

namespace HalCamera {

class GrallocInfoAdapter {
public:
    // 0 when the camera format has no graphics counterpart. The name appears
    // only in the warnings.
    static int32_t ConvertFormatFromHal(uint32_t format, uint64_t usage, const std::string& name);
    // Usage bits without a graphics counterpart are dropped.
    static uint64_t ConvertUsageFromHal(uint64_t usage, const std::string& name);
};

}  // namespace HalCamera

#endif
