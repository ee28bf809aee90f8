// The binding of one buffer to its shared attribute page: which descriptor,
// whether the buffer owns it, where the page is mapped in this process and
// where the video variable information sits in it.
#ifndef CAMERA_BUFFER_ASHMEM_ATTR_H
#define CAMERA_BUFFER_ASHMEM_ATTR_H

#include <cstdint>
#include <string>

#include "camera_buf_info.h"
#include "log/ffrt_mutex.h"

namespace HalCamera {

class AshmemAttr {
public:
    static constexpr uint32_t PAGE_SIZE = 0x1000;
    static constexpr uint32_t FLAG_MAPPED = 0x1;
    static constexpr uint32_t FLAG_OWNS_FD = 0x2;
    static constexpr uint32_t FLAG_PROCESS_FD = 0x4;

    // No page yet: the first use falls back to the process-wide page.
    AshmemAttr() = default;
    // The page that came with a description; the buffer owns its descriptor.
    AshmemAttr(const CameraBufInfo& info, const std::string& requestor);
    // An own allocation: a page of its own, made on first need, so that buffers
    // that never touch attributes cost nothing more.
    explicit AshmemAttr(const std::string& requestor);
    virtual ~AshmemAttr();

    AshmemAttr(const AshmemAttr&) = delete;
    AshmemAttr& operator=(const AshmemAttr&) = delete;

    // Makes an own allocation's page, or falls back to the process-wide
    // descriptor for a buffer that has none; may still be negative.
    int32_t GetShareAttrFd() const;
    // Maps the page on first use; null when that fails (the next call tries again).
    void* MapAshmemVa() const;
    void* GetVideoVariableInfoAddr() const;
    int32_t GetVideoVariableInfoOffset() const { return m_videoVariableInfoOffset; }
    // An own allocation whose page is not made yet: its attributes are the defaults.
    bool AwaitsOwnPage() const;

private:
    int32_t ShareAttrFdLocked() const;

    mutable int32_t m_shareAttrFd = -1;
    mutable void* m_attrAddr = nullptr;
    int32_t m_videoVariableInfoOffset = -1;
    std::string m_attrRequestor;
    mutable uint32_t m_flags = 0;
    const bool m_ownPageOnDemand = false;
    mutable FfrtMutex m_attrMutex;  // guards the three mutable fields
};

}  // namespace HalCamera

#endif
