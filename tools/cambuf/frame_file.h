// A frame file as the library's serializer writes it: a 28-byte record
// (data size, width, height, format, stride in pixels, stride in bytes, in
// the machine's byte order) followed by the buffer's bytes.
#ifndef CAMBUF_TOOL_FRAME_FILE_H
#define CAMBUF_TOOL_FRAME_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace Cambuf {

struct FrameRecord {
    uint64_t dataSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t stride = 0;
    uint32_t byteStride = 0;
    std::vector<uint8_t> data;
};

constexpr uint64_t FRAME_HEADER_SIZE = 28;

// Empty on success; otherwise why the file is no frame record.
std::string ReadFrameFile(const std::string& path, FrameRecord& frame);

}  // namespace Cambuf

#endif
