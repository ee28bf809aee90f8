// How the library lays out an image, without allocating it: the calculation
// AllocCamBuffer runs, for programs that read frames or show layouts. The
// offsets and strides are in bytes unless named pixels.
#ifndef CAMERA_BUFFER_LAYOUT_H
#define CAMERA_BUFFER_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "camera_buffer_export.h"

namespace HalCamera {

struct ImageLayout {
    uint32_t stride = 0;      // pixels
    uint32_t byteStride = 0;  // a row of the first plane
    uint32_t uStride = 0;     // a row of the chroma planes
    uint32_t vStride = 0;
    uint32_t uOffset = 0;
    uint32_t vOffset = 0;
    uint64_t size = 0;                   // rounded up to 4096; 0 when the format gives no size for the usage
    std::vector<uint32_t> planeOffsets;  // formats laid out by a plane list
};

// The size limit when the configuration file sets none: 512 MiB.
constexpr uint64_t DEFAULT_MAX_ALLOC_SIZE = 0x20000000;

class CAMERA_BUFFER_EXPORT CameraBufferLayout {
public:
    // OK, or the status AllocCamBuffer would fail with for this request (a
    // format without a layout, a size beyond the limit); the log says why.
    // A width or height of 0 is laid out as 1.
    static int32_t Calc(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, ImageLayout& layout);
    // The calculator that lays out the format under the usage, as in
    // "Yuv420SP_C<1>", for diagnostics; nullptr for a code without one.
    static const char* CalculatorName(uint32_t format, uint64_t usage);
    // The configuration file the library reads its size limit and heap
    // settings from: the HAL repository followed by "/system/QORTBufferConfig.json".
    static std::string ConfigurationPath();
};

}  // namespace HalCamera

#endif
