// A task-runtime reader-writer lock owned by its object. It meets the
// standard SharedLockable requirements, so std::shared_lock and
// std::lock_guard guard it.
#ifndef CAMERA_BUFFER_LOG_FFRT_SHARED_MUTEX_H
#define CAMERA_BUFFER_LOG_FFRT_SHARED_MUTEX_H

#include <mutex>
#include <shared_mutex>

#include "ffrt.h"

namespace HalCamera {

class FfrtSharedMutex {
public:
    FfrtSharedMutex() { ffrt_rwlock_init(&m_rwlock, nullptr); }
    ~FfrtSharedMutex() { ffrt_rwlock_destroy(&m_rwlock); }
    FfrtSharedMutex(const FfrtSharedMutex&) = delete;
    FfrtSharedMutex& operator=(const FfrtSharedMutex&) = delete;

    void lock() { ffrt_rwlock_wrlock(&m_rwlock); }
    void unlock() { ffrt_rwlock_unlock(&m_rwlock); }
    void lock_shared() { ffrt_rwlock_rdlock(&m_rwlock); }
    void unlock_shared() { ffrt_rwlock_unlock(&m_rwlock); }

private:
    ffrt_rwlock_t m_rwlock;
};

}  // namespace HalCamera

#endif
