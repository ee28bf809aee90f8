// The graphics handle a camera buffer keeps once it was converted. The first
// conversion makes it under the cache's lock, so that concurrent first
// conversions all get the one handle that stays. The handle goes with the
// cache, as the buffer's destruction begins.
#ifndef CAMERA_BUFFER_ADAPTER_GRALLOC_HANDLE_CACHE_H
#define CAMERA_BUFFER_ADAPTER_GRALLOC_HANDLE_CACHE_H

#include <memory>
#include <string>

#include "adapter/gralloc_handle.h"
#include "log/ffrt_mutex.h"

namespace HalCamera {

class GrallocHandleCache {
public:
    // The record of the kept handle, made on the first call; nullptr when it
    // could not be made (not tried again), or, asked again on the next call,
    // when the buffer has no attribute descriptor yet.
    BufferHandle* GetOrCreate(const std::shared_ptr<ICameraBuffer>& cameraBuffer, const std::string& requestor);

private:
    FfrtMutex m_mutex;
    std::shared_ptr<GrallocHandle> m_handle;
};

}  // namespace HalCamera

#endif
