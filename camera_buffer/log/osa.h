// The OS-adaptation layer: every system call the library makes to the kernel
// (device nodes, descriptors, mappings) and the clocks it reads go through
// here, so that on the host a simulator can stand in for the kernel devices.
#ifndef CAMERA_BUFFER_LOG_OSA_H
#define CAMERA_BUFFER_LOG_OSA_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include "camera_buffer_syscall_hooks.h"

namespace HalCamera {
namespace Os {

class Osa {
public:
    static int Open(const char* path, int flags, mode_t mode = 0);
    static int Close(int fd);
    // Passes the first variadic argument (the request record) to ioctl.
    static int Ioctl(int fd, unsigned long request, ...);
    static void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    static int Munmap(void* addr, size_t length);
    static int Fstat(int fd, struct stat* st);
    static off_t Lseek(int fd, off_t offset, int whence);
    static int Dup(int fd);
    static int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);
    static int ClockGettime(clockid_t clock, struct timespec* ts);
    static int GetTimeOfDay(struct timeval* tv);
    // Seconds since the epoch, -1 on failure: time(), which reads no clock
    // counter, unless a gettimeofday hook is installed.
    static time_t EpochSeconds();
    // CLOCK_MONOTONIC in nanoseconds.
    static uint64_t MonotonicNowNs();

    // The dynamic loader and path resolution: vendor libraries loaded at run time.
    static void* DlOpen(const char* path, int flags);
    static void* DlSym(void* handle, const char* symbol);
    static int DlClose(void* handle);
    // The last loader error as text, then cleared; nullptr when there was none.
    static const char* DlError();
    // The canonical absolute path written to resolved (PATH_MAX bytes); nullptr on failure.
    static char* RealPath(const char* path, char* resolved);
};

}  // namespace Os
}  // namespace HalCamera

#endif
