// What the driver programs share: owned descriptors, ioctls retried on EINTR,
// failures that name their case, and the check that a case left nothing
// behind (kernel buffers, descriptors, monitor records).
#ifndef CAMBUF_TESTS_KERNEL_DRIVER_SUPPORT_H
#define CAMBUF_TESTS_KERNEL_DRIVER_SUPPORT_H

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "camera_buffer_monitor_api.h"
#include "lane_support.h"

namespace KernelLane {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return m_fd; }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

inline int Xioctl(int fd, unsigned long request, void* arg)
{
    int ret;
    do {
        ret = ::ioctl(fd, request, arg);
    } while (ret < 0 && errno == EINTR);
    return ret;
}

// Counts the failures of one program; each is printed with its case.
class Verdict {
public:
    void Fail(const std::string& what, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        std::printf("FAILED %s: %s\n", what.c_str(), text);
        std::fflush(stdout);
        ++m_failures;
    }
    int Failures() const { return m_failures; }

private:
    int m_failures = 0;
};

// The kernel's, the process's and the monitor's state before a case.
class Leftovers {
public:
    Leftovers()
        : m_buffers(LiveDmaBufs()),
          m_fds(Descriptors()),
          m_records(HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total())
    {
    }
    void Check(Verdict& verdict, const std::string& what) const
    {
        if (m_buffers < 0) {
            verdict.Fail(what, "the kernel's DMA-buf count (debugfs bufinfo) cannot be read");
        } else if (LiveDmaBufs() != m_buffers) {
            verdict.Fail(what, "the kernel holds %ld DMA-bufs, %ld before", LiveDmaBufs(), m_buffers);
        }
        if (Descriptors() != m_fds) {
            verdict.Fail(what, "the process's descriptors differ from before (%zu now, %zu before)",
                         Descriptors().size(), m_fds.size());
        }
        size_t records = HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total();
        if (records != m_records) {
            verdict.Fail(what, "the monitor holds %zu records, %zu before", records, m_records);
        }
    }

private:
    long m_buffers;
    std::set<std::string> m_fds;
    size_t m_records;
};

}  // namespace KernelLane

#endif
