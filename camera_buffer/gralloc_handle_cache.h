// The graphics handle a camera buffer keeps once it was converted. The handle
// adapter makes it on the first conversion, under the cache's lock, so that
// concurrent first conversions all get the one handle that stays. The handle
// goes with the cache, as the buffer's destruction begins.
#ifndef CAMERA_BUFFER_GRALLOC_HANDLE_CACHE_H
#define CAMERA_BUFFER_GRALLOC_HANDLE_CACHE_H

#include <memory>

#include "log/ffrt_mutex.h"

namespace HalCamera {

class GrallocHandle;

struct GrallocHandleCache {
    FfrtMutex mutex;
    std::shared_ptr<GrallocHandle> handle;  // null until the first conversion
};

}  // namespace HalCamera

#endif
