// A task-runtime mutex owned by its object. It meets the standard Lockable
// requirements, so std::lock_guard and std::unique_lock guard it.
#ifndef CAMERA_BUFFER_LOG_FFRT_MUTEX_H
#define CAMERA_BUFFER_LOG_FFRT_MUTEX_H

#include <mutex>

#include "ffrt.h"

namespace HalCamera {

class FfrtMutex {
public:
    FfrtMutex() { ffrt_mutex_init(&m_mutex, nullptr); }
    ~FfrtMutex() { ffrt_mutex_destroy(&m_mutex); }
    FfrtMutex(const FfrtMutex&) = delete;
    FfrtMutex& operator=(const FfrtMutex&) = delete;

    void lock() { ffrt_mutex_lock(&m_mutex); }
    void unlock() { ffrt_mutex_unlock(&m_mutex); }
    bool try_lock() { return ffrt_mutex_trylock(&m_mutex) == 0; }

private:
    ffrt_mutex_t m_mutex;
};

}  // namespace HalCamera

#endif
