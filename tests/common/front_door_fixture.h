// Buffers made through the front door on a fresh simulator; a test leaves no
// descriptor, mapping, driver mapping, monitor record or memory pool behind.
#ifndef CAMBUF_TESTS_FRONT_DOOR_FIXTURE_H
#define CAMBUF_TESTS_FRONT_DOOR_FIXTURE_H

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_operator.h"
#include "device_fixture.h"
#include "fake_camera_buffer.h"
#include "fresh_process.h"
#include "icamera_buffer.h"
#include "monitor_check.h"

namespace CambufTest {

using HalCamera::FORMAT_NV21;
using HalCamera::FORMAT_RGBA_8888;

constexpr uint64_t USAGE_CPU = 1ULL << 0;          // read often: mapped, cache maintained
constexpr uint64_t USAGE_CONTIGUOUS = 1ULL << 23;  // has a physical address
constexpr uint64_t USAGE_SECURE = 1ULL << 20;      // no CPU or device address
constexpr uint64_t PAGE = 4096;

using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

class FrontDoorTest : public DeviceFixture {
protected:
    void CheckNoLeaks() override
    {
        DeviceFixture::CheckNoLeaks();
        ExpectNoMonitorRecords();
        EXPECT_EQ(HalCamera::MemoryPoolMonitor::Instance()->GetPoolCount(), 0u) << "memory pools left";
    }

    // 64 rows of four-byte pixels.
    static BufferRef Rgba(uint32_t width, uint64_t usage = USAGE_CPU, const std::string& name = "Test")
    {
        return HalCamera::CameraBufferOperator::AllocCamBuffer(width, 64, FORMAT_RGBA_8888, usage, name);
    }

    static uint8_t* Bytes(const BufferRef& buffer) { return static_cast<uint8_t*>(buffer->GetApva()); }
};

// A description of memory the caller hands over, as PackCamBuffer takes it.
class Description : public FakeCameraBuffer {
public:
    int32_t shareAttrFd = -1;
    int32_t videoVariableInfoOffset = -1;
    int32_t GetShareAttrFd() const override { return shareAttrFd; }
    int32_t GetVideoVariableInfoOffset() const override { return videoVariableInfoOffset; }

    // Describes [offset, offset + length) of source's memory, on a descriptor of its own.
    static Description Of(const BufferRef& source, uint32_t offset, uint64_t length)
    {
        Description description;
        description.usage = source->GetUsage();
        description.width = 1;
        description.height = 1;
        description.format = source->GetFormat();
        description.size = length;
        description.offset = offset;
        description.sharedFd = ::dup(source->GetSharedFd());
        return description;
    }
};

// A region [offset, offset + size) of a buffer, with an address on the special device type.
inline HalCamera::InputBufInfo Region(uint64_t offset, uint64_t size, uint32_t iova = 0)
{
    return {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, offset, size, iova};
}

// A page of shared memory standing for an attribute page that came with a description.
inline int32_t NewAttrPage()
{
    int32_t fd = ::memfd_create("test-attr", MFD_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, PAGE) != 0) {
        DevSim::Simulator::Close(fd);
        return -1;
    }
    return fd;
}

inline bool IsOpen(int32_t fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace CambufTest

#endif
