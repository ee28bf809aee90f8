// The demo's memory pool step: frames of several sizes carved out of one
// large buffer, with no allocation or mapping of their own.
#include <cinttypes>
#include <vector>

#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "demo_session.h"

namespace Cambuf {
namespace {

using HalCamera::CameraBufferMonitorApi;
using HalCamera::CameraBufferOperator;

constexpr uint32_t FORMAT_NV21 = 269;
constexpr uint32_t FORMAT_RGBA = 261;
constexpr uint64_t USAGE_CPU_READ = 1ULL << 0;
constexpr int32_t POOL_GRANULE = 64 * 1024;

struct FrameSize {
    uint32_t width;
    uint32_t height;
    const char* name;
};

// Before any padding the four NV21 frames need 3110400 + 1382400 + 460800 + 115200 = 5068800
// bytes, less than a third of the 16 MiB pool buffer. Keep the sum below the pool size when adding
// a frame.
constexpr FrameSize FRAMES[] = {
    {1920, 1080, "pool-1080p"},
    {1280, 720, "pool-720p"},
    {640, 480, "pool-vga"},
    {320, 240, "pool-qvga"},
};

}  // namespace

// Works from the outside in and back: buffer, pool, frames, then frames released, pool destroyed
// and the buffer dropped last. poolBuffer is declared before the frames vector, so it outlives the
// frames on the early returns too.
void DemoSession::CarveFramesFromAPool()
{
    Section("A memory pool over one large buffer: frames of several sizes carved out of it");
    // 2048 x 2048 four-byte pixels: 16 MiB.
    BufferRef poolBuffer = Alloc(2048, 2048, FORMAT_RGBA, USAGE_CPU_READ, "pool-buffer");
    if (poolBuffer == nullptr) {
        return;
    }
    uint32_t poolIndex = 0;
    int32_t ret = CameraBufferOperator::CreateMemoryPool(poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                                         HalCamera::ALLOC_ALGO_BEST_FIT, POOL_GRANULE, poolIndex);
    if (!Check(ret == HalCamera::OK,
               "CreateMemoryPool over pool-buffer, best fit, 64 KiB granules: index " + std::to_string(poolIndex))) {
        return;
    }
    // A byte pointer, so that adding a frame's offset moves by bytes.
    auto* poolBytes = static_cast<uint8_t*>(poolBuffer->GetApva());
    std::vector<BufferRef> frames;
    bool shared = true;
    for (const FrameSize& frame : FRAMES) {
        BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(
            poolIndex, HalCamera::BufferParam{frame.width, frame.height, FORMAT_NV21, USAGE_CPU_READ}, frame.name);
        if (!Check(part != nullptr, std::string("AllocCamBufferFromMemPool ") + frame.name)) {
            continue;
        }
        std::fprintf(m_out, "        %-12s %5ux%-5u %9" PRIu64 " bytes at offset %9u\n", frame.name, frame.width,
                     frame.height, part->GetSize(), part->GetOffset());
        // A frame passes if it has the pool buffer's descriptor and its CPU address is the pool's
        // base plus its offset: one at offset 65536 must start at poolBytes + 65536. A separate
        // mapping would give another address. One mismatch keeps the flag false for the rest of
        // the loop.
        shared = shared && part->GetSharedFd() == poolBuffer->GetSharedFd() &&
                 static_cast<uint8_t*>(part->GetApva()) == poolBytes + part->GetOffset();
        frames.push_back(part);
    }
    Check(shared, "every frame lies in pool-buffer's descriptor, at its own offset, with no mapping of its own");
    std::fprintf(m_out, "     the pool monitor's dump:\n");
    // The dump arrives through the log, so the position is taken first and only lines added after
    // it are printed.
    size_t mark = m_log.Mark();
    CameraBufferMonitorApi::DumpMemPoolLog(poolIndex);
    for (const std::string& line : m_log.Since(mark, "")) {
        std::fprintf(m_out, "        %s\n", line.c_str());
    }
    // The vector holds this function's last references to the frames; they go before the pool they
    // were carved from is destroyed.
    frames.clear();
    mark = m_log.Mark();
    ret = CameraBufferOperator::DestroyMemoryPool(poolIndex);
    // Success needs the return code and also the log line that names this pool; for index 0 that
    // is "delete poolIndex(0) ok!".
    Check(ret == HalCamera::OK && !m_log.Since(mark, "delete poolIndex(" + std::to_string(poolIndex) + ") ok!").empty(),
          "frames released and the pool destroyed");
}

}  // namespace Cambuf
