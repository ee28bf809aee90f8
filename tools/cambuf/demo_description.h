// A description of memory that the demo hands to PackCamBuffer: part of an
// existing buffer, on a descriptor of its own that the packed buffer takes over.
#ifndef CAMBUF_TOOL_DEMO_DESCRIPTION_H
#define CAMBUF_TOOL_DEMO_DESCRIPTION_H

#include <cstdint>

#include "camera_buf_info.h"

namespace Cambuf {

// Answers with real values for usage, size, offset and descriptor only. Dimensions, format,
// strides and plane offsets are 0, so code that receives this object learns where the bytes lie
// but not how an image is arranged in them.
class DemoDescription : public HalCamera::CameraBufInfo {
public:
    // Takes just the usage from source and keeps no reference to it. The range begins offset bytes
    // into the memory behind fd and runs for size bytes; the caller has to keep it inside that
    // memory, since nothing is checked here. For the second part of 3110400 bytes cut at 1552384,
    // size is 1558016.
    DemoDescription(const HalCamera::CameraBufInfo& source, int32_t fd, uint32_t offset, uint64_t size)
        : m_usage(source.GetUsage()), m_size(size), m_offset(offset), m_fd(fd)
    {
    }

    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    uint64_t GetUsage() const override { return m_usage; }
    uint32_t GetFormat() const override { return 0; }
    uint64_t GetSize() const override { return m_size; }
    uint32_t GetOffset() const override { return m_offset; }
    uint32_t GetStride() const override { return 0; }
    uint32_t GetByteStride() const override { return 0; }
    // The number is handed out as it is: this class neither duplicates nor closes it, so
    // destroying the description leaves the descriptor open.
    int32_t GetSharedFd() const override { return m_fd; }
    // Absence is -1 here, since 0 is a valid descriptor number.
    int32_t GetShareAttrFd() const override { return -1; }
    int32_t GetVideoVariableInfoOffset() const override { return -1; }
    uint32_t GetUOffset() const override { return 0; }
    uint32_t GetVOffset() const override { return 0; }
    uint32_t GetUStride() const override { return 0; }
    uint32_t GetVStride() const override { return 0; }
    uint64_t GetInternalFormat() const override { return 0; }
    uint32_t GetQuzoBlockType() const override { return 0; }
    uint32_t GetQuzoHeaderYAddr() const override { return 0; }
    uint32_t GetQuzoHeaderYOffset() const override { return 0; }
    uint32_t GetQuzoHeaderYStride() const override { return 0; }
    uint32_t GetQuzoPayloadYAddr() const override { return 0; }
    uint32_t GetQuzoPayloadYOffset() const override { return 0; }
    uint32_t GetQuzoPayloadYStride() const override { return 0; }
    uint32_t GetQuzoHeaderCAddr() const override { return 0; }
    uint32_t GetQuzoHeaderCOffset() const override { return 0; }
    uint32_t GetQuzoHeaderCStride() const override { return 0; }
    uint32_t GetQuzoPayloadCAddr() const override { return 0; }
    uint32_t GetQuzoPayloadCOffset() const override { return 0; }
    uint32_t GetQuzoPayloadCStride() const override { return 0; }
    uint32_t GetQuzoScramble() const override { return 0; }

private:
    uint64_t m_usage;
    uint64_t m_size;
    uint32_t m_offset;
    int32_t m_fd;
};

}  // namespace Cambuf

#endif
