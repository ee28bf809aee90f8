// A descriptor closed through the library's seam, and the heap allocation
// request as a test issues it, whatever stands behind the seam (the device
// simulator or a real kernel). No test framework here: the kernel lane's
// guest programs use it too.
#ifndef CAMBUF_TESTS_SEAM_DESCRIPTOR_H
#define CAMBUF_TESTS_SEAM_DESCRIPTOR_H

#include <fcntl.h>
#include <linux/dma-heap.h>

#include <cerrno>
#include <cstdint>

#include "log/osa.h"

namespace CambufTest {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            HalCamera::Os::Osa::Close(m_fd);
        }
    }
    Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            Fd old(m_fd);
            m_fd = other.Release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return m_fd; }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// A request's descriptor on success, its errno otherwise.
struct Outcome {
    int err = 0;
    Fd fd;
};

inline Outcome Allocate(int heapFd, uint64_t len, uint32_t fdField, uint32_t fdFlags, uint64_t heapFlags)
{
    dma_heap_allocation_data data{};
    data.len = len;
    data.fd = fdField;
    data.fd_flags = fdFlags;
    data.heap_flags = heapFlags;
    Outcome outcome;
    if (HalCamera::Os::Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &data) < 0) {
        outcome.err = errno;
    } else {
        outcome.fd = Fd(static_cast<int>(data.fd));
    }
    return outcome;
}

inline Outcome Allocate(int heapFd, uint64_t len)
{
    return Allocate(heapFd, len, 0, O_RDWR | O_CLOEXEC, 0);
}

}  // namespace CambufTest

#endif
