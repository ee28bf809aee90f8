// The host's share-memory callbacks. They are called without any lock held,
// so that the module may call the manager; a replacement waits until the
// calls of the old ones on other threads have returned, so that the host may
// delete what they capture as soon as it returns. A call made from inside a
// callback does not wait for itself.
#ifndef CAMERA_BUFFER_MEMORY_POOL_SHARE_MEMORY_CALLBACKS_H
#define CAMERA_BUFFER_MEMORY_POOL_SHARE_MEMORY_CALLBACKS_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>

#include "i_share_memory_item.h"
#include "log/ffrt_mutex.h"

namespace HalCamera {

class ShareMemoryCallbacks {
public:
    // False when no allocation callback is registered.
    bool Alloc(uint32_t poolIndex, const std::string& name, uint32_t size, std::shared_ptr<IShareMemoryItem>& item);
    // False when no release callback is registered.
    bool Free(uint32_t key, int32_t& result);
    // Either may be empty.
    void Replace(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb);

private:
    struct Set {
        ShareMemAllocCb alloc;
        ShareMemFreeCb free;
        uint32_t calls = 0;  // in flight, on any thread
    };
    class Call;

    FfrtMutex m_mutex;
    std::condition_variable_any m_callReturned;
    std::shared_ptr<Set> m_current;
};

}  // namespace HalCamera

#endif
