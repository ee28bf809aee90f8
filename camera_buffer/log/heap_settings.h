// The DMA-buf heap's settings: three members of the configuration file and
// the smart-pool parameter. Read and logged once, by the first that asks: the
// heap's creation, or a usage asking before any heap exists.
#ifndef CAMERA_BUFFER_LOG_HEAP_SETTINGS_H
#define CAMERA_BUFFER_LOG_HEAP_SETTINGS_H

#include <cstdint>

namespace HalCamera {

struct HeapSettings {
    uint8_t cmaBufSupport = 0;
    uint8_t useSysCachePgid = 0;
    bool aiCoreUseApVa = false;
    bool smartPoolEnable = false;

    // Any thread; fixed for the life of the process.
    static const HeapSettings& Get();
};

}  // namespace HalCamera

#endif
