// The library's system-call seam: every kernel call it makes on a device node,
// a descriptor or a mapping, and every clock it reads, can be routed to a
// stand-in. A host simulator of the kernel devices installs itself here
// (devsim/simulator.h does); nothing else needs this header.
#ifndef CAMERA_BUFFER_SYSCALL_HOOKS_H
#define CAMERA_BUFFER_SYSCALL_HOOKS_H

#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "camera_buffer_export.h"

namespace HalCamera {
namespace Os {

// Each entry returns what the system call would and sets errno as it would.
// A null entry falls through to the system call.
struct SyscallHooks {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void* addr, size_t length);
    int (*fstat)(int fd, struct stat* st);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*dup)(int fd);
    int (*clockGettime)(clockid_t clock, struct timespec* ts);
    int (*gettimeofday)(struct timeval* tv);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
};

// Routes every call through hooks (nullptr restores the system calls). The
// table must outlive its installation. Calls already running finish on the
// table they started with.
CAMERA_BUFFER_EXPORT void InstallSyscallHooks(const SyscallHooks* hooks);

}  // namespace Os
}  // namespace HalCamera

#endif
