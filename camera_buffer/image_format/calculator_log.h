// The messages of the format calculators. The calculators are templates, which
// cannot hold a log call, so they report through these functions.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_CALCULATOR_LOG_H
#define CAMERA_BUFFER_IMAGE_FORMAT_CALCULATOR_LOG_H

#include <cstdint>

namespace HalCamera {

void LogBlobHeightFailure(uint32_t height, uint32_t format);
void LogPlanarHeightFailure(uint32_t height, uint32_t format);
void LogFbcdBitDepthFailure(uint64_t usage, uint32_t format);

}  // namespace HalCamera

#endif
