// The graphics handle a camera buffer keeps, made on its first conversion.
#ifndef CAMERA_BUFFER_ADAPTER_KEPT_HANDLE_H
#define CAMERA_BUFFER_ADAPTER_KEPT_HANDLE_H

#include <memory>
#include <string>

#include "gralloc_handle_cache.h"
#include "icamera_buffer.h"

struct BufferHandle;

namespace HalCamera {

// The record of the kept handle, made on the first call; nullptr when it
// could not be made (not tried again), or, asked again on the next call,
// when the buffer has no attribute descriptor yet.
BufferHandle* KeptHandle(GrallocHandleCache& cache, const std::shared_ptr<ICameraBuffer>& cameraBuffer,
                         const std::string& requestor);

}  // namespace HalCamera

#endif
