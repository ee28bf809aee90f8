// What the guest programs read of the kernel: its live DMA-buf count, the
// process's descriptors, and the system heap under its upstream name.
#ifndef CAMBUF_TESTS_KERNEL_LANE_SUPPORT_H
#define CAMBUF_TESTS_KERNEL_LANE_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <linux/dma-heap.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace KernelLane {

// "Total N objects, B bytes" of the kernel's DMA-buf list; -1 when unreadable.
// Each buffer's entry has a "Total N devices attached" line of its own.
inline long LiveDmaBufs()
{
    std::ifstream in("/sys/kernel/debug/dma_buf/bufinfo");
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        long count = line.rfind("Total ", 0) == 0 ? std::strtol(line.c_str() + 6, &end, 10) : -1;
        if (end != nullptr && std::string(end).rfind(" objects", 0) == 0) {
            return count;
        }
    }
    return -1;
}

inline std::string LinkOf(int fd)
{
    char target[256] = {};
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// The process's descriptors, each with what it names. The library keeps
// every heap node it opened for the life of the process, by design: those
// are left out.
inline std::set<std::string> Descriptors()
{
    std::set<std::string> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
            continue;
        }
        std::string link = LinkOf(std::atoi(entry->d_name));
        if (link.rfind("/dev/dma_heap/", 0) != 0) {
            fds.insert(std::string(entry->d_name) + " " + link);
        }
    }
    ::closedir(dir);
    return fds;
}

// A DMA-buf from the system heap, asked for without the library; -1 on failure.
inline int BareAllocate(int heapFd, uint64_t len)
{
    dma_heap_allocation_data data{};
    data.len = len;
    data.fd_flags = O_RDWR | O_CLOEXEC;
    return ::ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &data) < 0 ? -1 : static_cast<int>(data.fd);
}

constexpr const char* kUpstreamSystemHeap = "/dev/dma_heap/system";

}  // namespace KernelLane

#endif
