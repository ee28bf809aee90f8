// A descriptor owned by one object and closed through the OS-adaptation layer.
#ifndef CAMERA_BUFFER_MEMORY_UNIQUE_FD_H
#define CAMERA_BUFFER_MEMORY_UNIQUE_FD_H

#include <cstdint>
#include <utility>

#include "log/osa.h"

namespace HalCamera {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int32_t fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int32_t Get() const { return m_fd; }
    // Hands the descriptor to the caller, who closes it.
    int32_t Release() { return std::exchange(m_fd, -1); }
    void Reset(int32_t fd = -1)
    {
        if (m_fd >= 0) {
            (void)Os::Osa::Close(m_fd);
        }
        m_fd = fd;
    }

private:
    int32_t m_fd = -1;
};

}  // namespace HalCamera

#endif
