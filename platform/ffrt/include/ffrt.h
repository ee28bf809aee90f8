// Task runtime (host stand-in): mutexes, task ids and the per-task trace tag.
#ifndef PLATFORM_FFRT_H
#define PLATFORM_FFRT_H

#include <cstdint>
#include <pthread.h>

extern "C" {
struct ffrt_mutex_t {
    pthread_mutex_t impl;
};
struct ffrt_mutexattr_t;

int ffrt_mutex_init(ffrt_mutex_t* mutex, const ffrt_mutexattr_t* attr);
int ffrt_mutex_lock(ffrt_mutex_t* mutex);
int ffrt_mutex_unlock(ffrt_mutex_t* mutex);
int ffrt_mutex_trylock(ffrt_mutex_t* mutex);
int ffrt_mutex_destroy(ffrt_mutex_t* mutex);

// Id of the calling task; outside a task, the thread id.
uint64_t ffrt_this_task_get_id(void);
}

namespace ffrt {
void set_trace_tag(const char* label);
void clear_trace_tag();
// Host only: the tag the calling task carries now, empty when none.
const char* get_trace_tag();
}  // namespace ffrt

#endif
