// A camera HAL module's first preview buffer: allocated through the library's
// front door, laid out, written through the CPU, mapped on a camera device and
// released, on the host device simulator standing in for the kernel's DMA-buf
// heaps and camera driver.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "buffer_handle.h"
#include "camera_buffer_device.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_monitor.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "camera_buffer_usage.h"
#include "camera_cache.h"
#include "camera_handle_adapter.h"
#include "camera_mmu.h"
#include "devsim/simulator.h"

namespace {

// Fills the whole buffer before reading any of it back. The cast keeps the value modulo 256: byte
// 36 holds 252, and byte 37 holds 259 - 256 = 3. A null CPU address counts as failure.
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
    // The pattern may still sit in the CPU cache at this point. A clean writes dirty lines back to
    // memory, where a device that does not snoop the cache would read them, so it comes after the
    // last CPU write and before the device mapping.
    int32_t status = buffer.CacheClean();
    if (status != HalCamera::OK) {
        std::fprintf(stderr, "consumer: cache clean failed: %s\n", HalCamera::CameraBufferStatusName(status).c_str());
        return false;
    }
    return true;
}

// Passes only when two things hold: the device mapping yields a nonzero address, and a cache clean
// starting exactly at the buffer's end is turned down.
bool MapOnDevice(HalCamera::ICameraBuffer& buffer, const DevSim::Simulator& simulator)
{
    // Size 0: the buffer's own mapping size.
    uint64_t iova = buffer.GetIova(HalCamera::CAMERA_DEVICE_2, 0, true);
    if (iova == 0) {
        std::fprintf(stderr, "consumer: no address on camera device 2\n");
        return false;
    }
    std::printf("device address 0x%" PRIx64 " on camera device 2 (driver node %d), %zu mapping there\n", iova,
                HalCamera::CameraDeviceIndex(HalCamera::CAMERA_DEVICE_2),
                simulator.Mappings(HalCamera::CAMERA_DEVICE_2).size());
    // A range past the end is refused with a status, not a crash.
    int32_t status = buffer.CacheCleanLocal(buffer.GetSize(), 4096);
    std::printf("clean past the end: %s\n", HalCamera::CameraBufferStatusName(status).c_str());
    // The test is inverted on purpose: OK would mean that 4096 bytes beyond the buffer had been
    // accepted.
    return status != HalCamera::OK;
}

// What a V4L2 capture driver is handed for the buffer: the fourcc and each
// plane's offset and pitch, as the library laid them out.
bool PrintDriverFormat(HalCamera::ICameraBuffer& buffer)
{
    HalCamera::FourccRequest request{buffer.GetFormat(), buffer.GetWidth(), buffer.GetHeight(), buffer.GetUsage()};
    HalCamera::FourccAnswer v4l2 = HalCamera::V4l2PixelFormat(request);
    HalCamera::FormatPlanes planes{};
    // The planes are computed afresh from format, size and usage, so their total must equal the
    // size of the buffer actually allocated; otherwise the printed offsets would describe some
    // other layout.
    if (v4l2.fourcc == 0 || HalCamera::CalcFormatPlanes(request, planes) != HalCamera::OK ||
        planes.size != buffer.GetSize()) {
        std::fprintf(stderr, "consumer: no driver format for the preview buffer: %s\n", v4l2.reason);
        return false;
    }
    // A fourcc keeps its first character in the lowest byte, hence the rising shifts: 0x3132564E
    // prints as 4E, 56, 32, 31, which is NV21.
    std::printf("V4L2 %c%c%c%c:", static_cast<char>(v4l2.fourcc), static_cast<char>(v4l2.fourcc >> 8),
                static_cast<char>(v4l2.fourcc >> 16), static_cast<char>(v4l2.fourcc >> 24));
    for (uint32_t i = 0; i < planes.count; ++i) {
        std::printf("%s plane %" PRIu32 " at %" PRIu32 " pitch %" PRIu32, i == 0 ? "" : ",", i, planes.plane[i].offset,
                    planes.plane[i].pitch);
    }
    std::printf("\n");
    return true;
}

// The graphics handle describes the buffer itself: its descriptor and layout.
bool ReadHandle(const std::shared_ptr<HalCamera::ICameraBuffer>& buffer)
{
    const BufferHandle* handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "consumer-display");
    if (handle == nullptr) {
        std::fprintf(stderr, "consumer: no graphics handle\n");
        return false;
    }
    std::printf("graphics handle: fd %d, %dx%d, stride %d bytes, %d bytes, format %d\n", handle->fd, handle->width,
                handle->height, handle->stride, handle->size, handle->format);
    // The handle's fields are signed and the buffer's getters are not, so they are cast before
    // comparing. The stride is compared in bytes, not pixels.
    return handle->fd == buffer->GetSharedFd() && static_cast<uint32_t>(handle->width) == buffer->GetWidth() &&
           static_cast<uint32_t>(handle->height) == buffer->GetHeight() &&
           static_cast<uint32_t>(handle->stride) == buffer->GetByteStride();
}

}  // namespace

// Exit status 0 means that every step passed and nothing was left behind; each failed step returns
// 1 at once.
int main()
{
    // Declared before the preview buffer and outside its scope, so the simulator is still there
    // when the buffer is released.
    DevSim::Simulator simulator;
    HalCamera::CameraBufferMonitor* monitor = HalCamera::CameraBufferMonitor::Instance();
    // Recording starts before the allocation so that the preview buffer falls inside the session.
    monitor->StartMemoryRecord(0);
    {
        // NV21 stores a full-size luma plane and a half-size interleaved chroma plane. With a
        // stride of 1920 and no padding that is 2073600 bytes of luma, then 1036800 of chroma,
        // 3110400 in all.
        std::shared_ptr<HalCamera::ICameraBuffer> preview = HalCamera::CameraBufferOperator::AllocCamBuffer(
            1920, 1080, HalCamera::FORMAT_NV21, HalCamera::UsageBit::SW_READ_OFTEN, "consumer-preview");
        if (preview == nullptr) {
            std::fprintf(stderr, "consumer: the library refused the preview buffer\n");
            return 1;
        }
        std::printf("preview %" PRIu32 "x%" PRIu32 ": stride %" PRIu32 " bytes, chroma at %" PRIu32 ", %" PRIu64
                    " bytes\n",
                    preview->GetWidth(), preview->GetHeight(), preview->GetByteStride(), preview->GetUOffset(),
                    preview->GetSize());
        if (!PrintDriverFormat(*preview)) {
            return 1;
        }
        if (!WritePattern(*preview)) {
            std::fprintf(stderr, "consumer: the pattern did not survive the CPU mapping\n");
            return 1;
        }
        std::printf("pattern written and read back through the CPU mapping\n");
        if (!MapOnDevice(*preview, simulator)) {
            return 1;
        }
        if (!ReadHandle(preview)) {
            std::fprintf(stderr, "consumer: the graphics handle does not describe the buffer\n");
            return 1;
        }
        // Stopped while the preview buffer is still held, so its release cannot enter the recorded
        // growth.
        monitor->StopMemoryRecord(0);
        std::printf("the session grew by %" PRIu64 " bytes; system cache available: %" PRIu32 " bytes\n",
                    monitor->GetMemoryRecord(0), HalCamera::CameraCache::GetSysCacheAvailableSize());
    }
    // No NPU mapping was made; retiring the AI model manager is then a no-op.
    HalCamera::CameraMmu::Instance()->DestroyZEVAModel();
    // The inner scope has ended and dropped main's reference to the buffer. These counts are read
    // only now, because inside the scope the live buffer and its device mapping would be counted
    // as leftovers.
    size_t records = HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total();
    uint64_t bytes = HalCamera::CameraBufferMonitorApi::GetTotalAllocSize();
    size_t mappings = simulator.MappingCount();
    std::printf("left behind: %zu monitor records, %" PRIu64 " bytes, %zu device mappings\n", records, bytes, mappings);
    return (records == 0 && bytes == 0 && mappings == 0) ? 0 : 1;
}
