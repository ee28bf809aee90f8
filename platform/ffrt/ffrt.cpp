/*
 * Maps the mutex calls straight onto pthread mutexes, and keeps the task id and the trace tag per
 * thread, so a thread stands in for a task.
 */
#include "ffrt.h"

#include <string>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

int ffrt_mutex_init(ffrt_mutex_t* mutex, const ffrt_mutexattr_t*)
{
    return pthread_mutex_init(&mutex->impl, nullptr);
}

int ffrt_mutex_lock(ffrt_mutex_t* mutex)
{
    return pthread_mutex_lock(&mutex->impl);
}

int ffrt_mutex_unlock(ffrt_mutex_t* mutex)
{
    return pthread_mutex_unlock(&mutex->impl);
}

int ffrt_mutex_trylock(ffrt_mutex_t* mutex)
{
    return pthread_mutex_trylock(&mutex->impl);
}

int ffrt_mutex_destroy(ffrt_mutex_t* mutex)
{
    return pthread_mutex_destroy(&mutex->impl);
}

uint64_t ffrt_this_task_get_id(void)
{
    // The system call runs once per thread; later calls return the stored id.
    static thread_local uint64_t tid = static_cast<uint64_t>(syscall(SYS_gettid));
    return tid;
}
}

namespace ffrt {
namespace {
thread_local std::string t_traceTag;
}

void set_trace_tag(const char* label)
{
    t_traceTag = (label != nullptr) ? label : "";
}

void clear_trace_tag()
{
    t_traceTag.clear();
}

// The pointer is into the calling thread's own string, so setting or clearing the tag there can
// invalidate it.
const char* get_trace_tag()
{
    return t_traceTag.c_str();
}
}  // namespace ffrt
