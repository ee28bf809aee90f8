/*
 * Reads a frame file into a FrameRecord and returns a failure as text. The fixed header comes
 * first, its announced data size is held against the length of the file, and the bytes are loaded
 * once the two agree. On failure the record may be partly filled, so callers have to look at the
 * returned text before using it.
 */
#include "frame_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Cambuf {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Uses memcpy because a byte array promises no alignment for wider types.
template <typename T>
T Field(const uint8_t* header, size_t offset)
{
    T value;
    std::memcpy(&value, header + offset, sizeof(value));
    return value;
}

}  // namespace

std::string ReadFrameFile(const std::string& path, FrameRecord& frame)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        return std::strerror(errno);
    }
    uint8_t header[FRAME_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), file.get()) != sizeof(header)) {
        return "shorter than the 28-byte frame record";
    }
    frame.dataSize = Field<uint64_t>(header, 0);
    frame.width = Field<uint32_t>(header, 8);
    frame.height = Field<uint32_t>(header, 12);
    frame.format = Field<uint32_t>(header, 16);
    frame.stride = Field<uint32_t>(header, 20);
    frame.byteStride = Field<uint32_t>(header, 24);
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return std::strerror(errno);
    }
    long end = std::ftell(file.get());
    uint64_t held = end < 0 ? 0 : static_cast<uint64_t>(end) - FRAME_HEADER_SIZE;
    // Tested before the resize, so that a wrong size in the record is not allocated. Extra bytes
    // at the end are refused too.
    if (held != frame.dataSize) {
        return "its record announces " + std::to_string(frame.dataSize) + " bytes of data, the file holds " +
               std::to_string(held);
    }
    frame.data.resize(frame.dataSize);
    if (std::fseek(file.get(), static_cast<long>(FRAME_HEADER_SIZE), SEEK_SET) != 0 ||
        std::fread(frame.data.data(), 1, frame.data.size(), file.get()) != frame.data.size()) {
        return "its data could not be read";
    }
    return "";
}

}  // namespace Cambuf
