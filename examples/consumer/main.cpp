// A camera HAL module's first preview buffer: allocated through the library's
// front door, laid out, written through the CPU and released, on the host
// device simulator standing in for the kernel's DMA-buf heaps and camera driver.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "devsim/simulator.h"

namespace {

constexpr uint32_t FORMAT_YUV420SP = 269;  // 8-bit 4:2:0, luma plane and one interleaved chroma plane

bool WritePattern(HalCamera::ICameraBuffer& buffer)
{
    auto* bytes = static_cast<uint8_t*>(buffer.GetApva());
    if (bytes == nullptr) {
        return false;
    }
    for (uint64_t i = 0; i < buffer.GetSize(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    for (uint64_t i = 0; i < buffer.GetSize(); ++i) {
        if (bytes[i] != static_cast<uint8_t>(i * 7)) {
            return false;
        }
    }
    return buffer.CacheClean() == 0;
}

}  // namespace

int main()
{
    DevSim::Simulator simulator;
    {
        std::shared_ptr<HalCamera::ICameraBuffer> preview = HalCamera::CameraBufferOperator::AllocCamBuffer(
            1920, 1080, FORMAT_YUV420SP, HalCamera::UsageBit::SW_READ_OFTEN, "consumer-preview");
        if (preview == nullptr) {
            std::fprintf(stderr, "consumer: the library refused the preview buffer\n");
            return 1;
        }
        std::printf("preview %" PRIu32 "x%" PRIu32 ": stride %" PRIu32 " bytes, chroma at %" PRIu32 ", %" PRIu64
                    " bytes\n",
                    preview->GetWidth(), preview->GetHeight(), preview->GetByteStride(), preview->GetUOffset(),
                    preview->GetSize());
        if (!WritePattern(*preview)) {
            std::fprintf(stderr, "consumer: the pattern did not survive the CPU mapping\n");
            return 1;
        }
        std::printf("pattern written and read back through the CPU mapping\n");
    }
    size_t records = HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total();
    uint64_t bytes = HalCamera::CameraBufferMonitorApi::GetTotalAllocSize();
    size_t mappings = simulator.MappingCount();
    std::printf("left behind: %zu monitor records, %" PRIu64 " bytes, %zu device mappings\n", records, bytes, mappings);
    return (records == 0 && bytes == 0 && mappings == 0) ? 0 : 1;
}
