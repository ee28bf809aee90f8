// The demo's coherence step: the simulated device stops seeing the CPU's
// caches, one frame is cleaned and one is "forgotten", and the simulator
// counts the lines the ISP read stale until the clean comes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "camera_buffer_usage.h"
#include "demo_session.h"

namespace Cambuf {
namespace {

constexpr uint32_t FORMAT_NV21 = 269;
constexpr uint64_t USAGE_CPU_READ = HalCamera::UsageBit::SW_READ_OFTEN;
constexpr uint32_t FRAME_WIDTH = 320;
constexpr uint32_t FRAME_HEIGHT = 240;

// Gives bytes 3, 20, 37 and so on, wrapping at 256: byte 15 is 258 - 256 = 2. The caller has to
// make sure that there is a CPU address.
void WriteFrame(const std::shared_ptr<HalCamera::ICameraBuffer>& buffer)
{
    auto* bytes = static_cast<uint8_t*>(buffer->GetApva());
    for (uint64_t i = 0; i < buffer->GetSize(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 17 + 3);
    }
}

// Compares a simulated device read with what the CPU sees. The sizes are compared first, so a
// short or empty read counts as not seen.
bool DeviceSeesFrame(DevSim::Simulator& simulator, const std::shared_ptr<HalCamera::ICameraBuffer>& buffer)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetApva());
    std::vector<uint8_t> device = simulator.DeviceRead(buffer->GetSharedFd(), 0, buffer->GetSize());
    return device.size() == buffer->GetSize() && std::equal(device.begin(), device.end(), bytes);
}

}  // namespace

void DemoSession::CatchAForgottenClean()
{
    Section("A device that does not see the CPU's caches: a forgotten clean, caught on the host");
    // Remembered and put back at the end, because the other steps share this simulator. An early
    // return added in between would leave it non-coherent for them.
    const DevSim::Coherence before = m_simulator.GetCoherence();
    m_simulator.SetCoherence(DevSim::Coherence::kNone);
    BufferRef cleaned = Alloc(FRAME_WIDTH, FRAME_HEIGHT, FORMAT_NV21, USAGE_CPU_READ, "frame-clean");
    BufferRef forgotten = Alloc(FRAME_WIDTH, FRAME_HEIGHT, FORMAT_NV21, USAGE_CPU_READ, "frame-forgot");
    if (cleaned != nullptr && forgotten != nullptr && cleaned->GetApva() != nullptr &&
        forgotten->GetApva() != nullptr) {
        WriteFrame(cleaned);
        WriteFrame(forgotten);
        Check(cleaned->CacheClean() == HalCamera::OK,
              "the CPU wrote a frame into both; frame-clean cleaned, "
              "frame-forgot not (on purpose)");
        // The device read must come first, since it is what can raise the stale count; && keeps
        // that order.
        Check(DeviceSeesFrame(m_simulator, cleaned) && m_simulator.StaleDeviceReads(cleaned->GetSharedFd()) == 0,
              "the ISP reads frame-clean as written: 0 stale lines");
        bool stale = !DeviceSeesFrame(m_simulator, forgotten);
        // Read after the device read above and kept as the baseline for the last check.
        uint64_t staleLines = m_simulator.StaleDeviceReads(forgotten->GetSharedFd());
        Check(stale && staleLines > 0, "the ISP reads old bytes in frame-forgot: " + std::to_string(staleLines) +
                                           " stale lines of 64 bytes counted by the simulator");
        // The count is a running total that the clean does not reset: if it was 1800 before, it
        // must still be 1800 after this second read.
        Check(forgotten->CacheClean() == HalCamera::OK && DeviceSeesFrame(m_simulator, forgotten) &&
                  m_simulator.StaleDeviceReads(forgotten->GetSharedFd()) == staleLines,
              "after its clean the ISP reads frame-forgot as written: no new stale line");
        std::fprintf(m_out,
                     "     what a HAL developer gets: a forgotten clean or invalidate fails a host test, with the "
                     "buffer and the line count, instead of a torn frame on the device\n");
    }
    // Both buffers are dropped before the former coherence returns, so they live entirely under
    // the non-coherent setting.
    cleaned.reset();
    forgotten.reset();
    m_simulator.SetCoherence(before);
}

}  // namespace Cambuf
