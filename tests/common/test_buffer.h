// A Buffer registered with the monitor the way the camera buffer registers an
// own allocation; its end gives back what it holds and deregisters it.
#ifndef CAMBUF_TESTS_TEST_BUFFER_H
#define CAMBUF_TESTS_TEST_BUFFER_H

#include <cstdint>
#include <memory>
#include <string>

#include "buffer.h"
#include "memory/buffer_address_mgr.h"
#include "monitor/camera_buffer_monitor.h"

namespace CambufTest {

// 64 x 64 of a four-byte format: 16384 bytes.
constexpr uint32_t TEST_WIDTH = 64;
constexpr uint32_t TEST_HEIGHT = 64;
constexpr uint32_t TEST_FORMAT = 261;
constexpr uint64_t TEST_SIZE = 16384;

class TestBuffer {
public:
    explicit TestBuffer(uint64_t usage, const std::string& requestor = "MemTest")
        : m_buffer(std::make_unique<HalCamera::Buffer>(TEST_WIDTH, TEST_HEIGHT, TEST_FORMAT, usage, requestor))
    {
        auto* monitor = HalCamera::CameraBufferMonitor::Instance();
        monitor->AddMonitorCameraBuffer(*m_buffer, *m_buffer, *m_buffer);
        monitor->AddMonitorOwnAllocBufferImageAttr(*m_buffer, *m_buffer);
    }
    ~TestBuffer() { Destroy(); }
    TestBuffer(const TestBuffer&) = delete;
    TestBuffer& operator=(const TestBuffer&) = delete;

    HalCamera::Buffer& operator*() const { return *m_buffer; }
    HalCamera::Buffer* operator->() const { return m_buffer.get(); }

    int32_t AllocMem() { return HalCamera::BufferAddressMgr::AllocMem(*m_buffer, *m_buffer); }
    // What the camera buffer's destructor does.
    void Destroy()
    {
        if (m_buffer != nullptr) {
            HalCamera::BufferAddressMgr::ReleaseResource(*m_buffer, *m_buffer);
            m_buffer.reset();
        }
    }

private:
    std::unique_ptr<HalCamera::Buffer> m_buffer;
};

}  // namespace CambufTest

#endif
