/*
 * Makes the handle on the first call and returns that same one afterwards, ignoring later
 * arguments. If allocation fails, the result is null and the next call tries again.
 */
#include "gralloc_handle_cache.h"

#include <mutex>
#include <new>

#include "adapter/gralloc_handle.h"

namespace HalCamera {

BufferHandle* GrallocHandleCache::GetOrCreate(const std::shared_ptr<ICameraBuffer>& cameraBuffer,
                                              const std::string& requestor)
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    if (m_handle == nullptr) {
        m_handle = std::shared_ptr<GrallocHandle>(new (std::nothrow) GrallocHandle(cameraBuffer, requestor));
    }
    return (m_handle != nullptr) ? m_handle->Handle() : nullptr;
}

}  // namespace HalCamera
