// A task-runtime mutex owned by its object, and its scoped guard.
#ifndef CAMERA_BUFFER_LOG_FFRT_MUTEX_H
#define CAMERA_BUFFER_LOG_FFRT_MUTEX_H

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

private:
    ffrt_mutex_t m_mutex;
};

class FfrtLockGuard {
public:
    explicit FfrtLockGuard(FfrtMutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~FfrtLockGuard() { m_mutex.unlock(); }
    FfrtLockGuard(const FfrtLockGuard&) = delete;
    FfrtLockGuard& operator=(const FfrtLockGuard&) = delete;

private:
    FfrtMutex& m_mutex;
};

}  // namespace HalCamera

#endif
