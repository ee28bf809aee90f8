#include "log/osa.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace HalCamera {
namespace Os {
namespace {

// Borrowed, not owned: an installed table must stay alive for as long as a call can still read it.
std::atomic<const SyscallHooks*> g_hooks{nullptr};

// Null means either no table or an empty entry; callers answer both with the real call.
template <typename Fn>
Fn Hook(Fn SyscallHooks::*entry)
{
    const SyscallHooks* hooks = g_hooks.load(std::memory_order_acquire);
    return (hooks != nullptr) ? hooks->*entry : nullptr;
}

}  // namespace

void InstallSyscallHooks(const SyscallHooks* hooks)
{
    // Pairs with the acquire load in Hook: a thread that sees the pointer also sees the entries
    // filled in before the install.
    g_hooks.store(hooks, std::memory_order_release);
}

int Osa::Open(const char* path, int flags, mode_t mode)
{
    auto hook = Hook(&SyscallHooks::open);
    return (hook != nullptr) ? hook(path, flags, mode) : ::open(path, flags, mode);
}

int Osa::Close(int fd)
{
    auto hook = Hook(&SyscallHooks::close);
    return (hook != nullptr) ? hook(fd) : ::close(fd);
}

int Osa::Ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    // One pointer is read whatever the request is, so the caller must pass one even for a request
    // that ignores it.
    void* arg = va_arg(args, void*);
    va_end(args);
    auto hook = Hook(&SyscallHooks::ioctl);
    return (hook != nullptr) ? hook(fd, request, arg) : ::ioctl(fd, request, arg);
}

void* Osa::Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    auto hook = Hook(&SyscallHooks::mmap);
    return (hook != nullptr) ? hook(addr, length, prot, flags, fd, offset)
                             : ::mmap(addr, length, prot, flags, fd, offset);
}

int Osa::Munmap(void* addr, size_t length)
{
    auto hook = Hook(&SyscallHooks::munmap);
    return (hook != nullptr) ? hook(addr, length) : ::munmap(addr, length);
}

int Osa::Fstat(int fd, struct stat* st)
{
    auto hook = Hook(&SyscallHooks::fstat);
    return (hook != nullptr) ? hook(fd, st) : ::fstat(fd, st);
}

off_t Osa::Lseek(int fd, off_t offset, int whence)
{
    auto hook = Hook(&SyscallHooks::lseek);
    return (hook != nullptr) ? hook(fd, offset, whence) : ::lseek(fd, offset, whence);
}

int Osa::Poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    auto hook = Hook(&SyscallHooks::poll);
    return (hook != nullptr) ? hook(fds, count, timeoutMs) : ::poll(fds, count, timeoutMs);
}

int Osa::Dup(int fd)
{
    auto hook = Hook(&SyscallHooks::dup);
    // Takes the lowest free descriptor and has it closed on exec, which plain dup would not do.
    return (hook != nullptr) ? hook(fd) : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

int Osa::ClockGettime(clockid_t clock, struct timespec* ts)
{
    auto hook = Hook(&SyscallHooks::clockGettime);
    return (hook != nullptr) ? hook(clock, ts) : ::clock_gettime(clock, ts);
}

int Osa::GetTimeOfDay(struct timeval* tv)
{
    auto hook = Hook(&SyscallHooks::gettimeofday);
    return (hook != nullptr) ? hook(tv) : ::gettimeofday(tv, nullptr);
}

time_t Osa::EpochSeconds()
{
    auto hook = Hook(&SyscallHooks::gettimeofday);
    if (hook == nullptr) {
        return ::time(nullptr);
    }
    timeval now{};
    return (hook(&now) == 0) ? now.tv_sec : -1;
}

uint64_t Osa::MonotonicNowNs()
{
    constexpr uint64_t kNsPerSecond = 1000000000ULL;
    timespec now{};
    if (ClockGettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    // Widened before the multiplication, so the product is formed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

void* Osa::DlOpen(const char* path, int flags)
{
    return ::dlopen(path, flags);
}

void* Osa::DlSym(void* handle, const char* symbol)
{
    return ::dlsym(handle, symbol);
}

int Osa::DlClose(void* handle)
{
    return ::dlclose(handle);
}

const char* Osa::DlError()
{
    return ::dlerror();
}

char* Osa::RealPath(const char* path, char* resolved)
{
    return ::realpath(path, resolved);
}

}  // namespace Os
}  // namespace HalCamera
