// One graphics handle record: the platform's BufferHandle header followed by
// the reserved words it announces (one descriptor, then 57 integers). The
// record owns all 288 bytes, so whoever reads the announced words through
// Handle() stays inside it.
#ifndef CAMERA_BUFFER_LOG_HANDLE_RECORD_H
#define CAMERA_BUFFER_LOG_HANDLE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer_handle.h"

namespace HalCamera {

class HandleRecord {
public:
    static constexpr uint32_t RESERVED_FDS = 1;
    static constexpr uint32_t RESERVED_INTS = 57;
    static constexpr size_t SIZE = sizeof(BufferHandle) + (RESERVED_FDS + RESERVED_INTS) * sizeof(int32_t);

    // Private words, by byte offset in the record.
    static constexpr size_t ATTR_FD_OFFSET = 56;        // the reserved descriptor
    static constexpr size_t CONSTANT_ONE_OFFSET = 100;  // 1 in every record
    static constexpr size_t TAG_OFFSET = 112;
    static constexpr size_t COMPRESSION_OFFSET = 132;
    static constexpr int32_t RECORD_TAG = 0x3141592;
    static constexpr int32_t NONE = -1;  // no descriptor, format or compression

    // A record that describes no buffer yet.
    HandleRecord()
    {
        BufferHandle* header = Handle();
        header->fd = NONE;
        header->format = NONE;
        header->reserveFds = RESERVED_FDS;
        header->reserveInts = RESERVED_INTS;
        SetWord<ATTR_FD_OFFSET>(NONE);
        SetWord<CONSTANT_ONE_OFFSET>(1);
        SetWord<TAG_OFFSET>(RECORD_TAG);
        SetWord<COMPRESSION_OFFSET>(NONE);
    }

    BufferHandle* Handle() { return reinterpret_cast<BufferHandle*>(m_bytes); }

    // A 32-bit private word after the header; the offset is checked when compiled.
    template <size_t OFFSET>
    int32_t Word() const
    {
        CheckPrivateWord<OFFSET>();
        int32_t value = 0;
        (void)std::memcpy(&value, m_bytes + OFFSET, sizeof(value));
        return value;
    }
    template <size_t OFFSET>
    void SetWord(int32_t value)
    {
        CheckPrivateWord<OFFSET>();
        (void)std::memcpy(m_bytes + OFFSET, &value, sizeof(value));
    }

private:
    template <size_t OFFSET>
    static constexpr void CheckPrivateWord()
    {
        static_assert(
            OFFSET >= sizeof(BufferHandle) && OFFSET % sizeof(int32_t) == 0 && OFFSET + sizeof(int32_t) <= SIZE,
            "a 32-bit word of the reserved area");
    }

    alignas(BufferHandle) unsigned char m_bytes[SIZE] = {};
};

static_assert(HandleRecord::SIZE == 288, "the record the graphics allocator reads");

}  // namespace HalCamera

#endif
