// What the front door costs on the kernel: AllocCamBuffer and release
// against the bare heap allocation and close of the same size, and against
// every request the library makes for it (allocation, sync, CPU mapping),
// issued bare. Both lives alternate in one loop; one line per frame size
// and log level.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "camera_buffer_formats.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "lane_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV21;

constexpr uint64_t kCpu = HalCamera::UsageBit::SW_ACCESS;
constexpr int kMaxRounds = 400;
constexpr double kBudgetSeconds = 2.0;  // per frame size and level, under emulation too

bool AllocClose(int heap, uint64_t size)
{
    int fd = KernelLane::BareAllocate(heap, size);
    return fd >= 0 && ::close(fd) == 0;
}

// Returns true only if the allocation, the mapping, the unmapping and the close succeed; the
// result of the sync ioctl is not checked.
bool BareLife(int heap, uint64_t size)
{
    int fd = KernelLane::BareAllocate(heap, size);
    if (fd < 0) {
        return false;
    }
    dma_buf_sync clean{DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END};
    ::ioctl(fd, DMA_BUF_IOCTL_SYNC, &clean);
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // munmap runs only on a successful mapping, and a failed mapping is held in ok so that the
    // descriptor is still closed below.
    bool ok = map != MAP_FAILED && ::munmap(map, size) == 0;
    return ::close(fd) == 0 && ok;
}

// Sums in seconds over the completed rounds, not averages; main divides by rounds when it prints.
struct Times {
    double library = 0;
    double allocClose = 0;
    double bare = 0;
    int rounds = 0;
};

// Runs one life and returns its wall time. The life is called before *ok is read, so an earlier
// failure stays recorded without skipping later lives, and a failed life still adds its time.
double Seconds(const std::function<bool()>& life, bool* ok)
{
    Clock::time_point start = Clock::now();
    *ok = life() && *ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The three lives in turn, their order rotating each round.
Times Measure(uint32_t width, uint32_t height, int heap, uint64_t size, bool* ok)
{
    auto library = [=] {
        // The returned pointer is a temporary that dies at the end of this statement, so dropping
        // it falls inside the timed call.
        return CameraBufferOperator::AllocCamBuffer(width, height, FORMAT_NV21, kCpu, "cost") != nullptr;
    };
    std::function<bool()> lives[] = {library, [=] { return AllocClose(heap, size); },
                                     [=] { return BareLife(heap, size); }};
    Times t;
    Clock::time_point start = Clock::now();
    // Limits are checked between rounds, so each life runs equally often and a slow round can
    // overrun the budget.
    while (t.rounds < kMaxRounds && std::chrono::duration<double>(Clock::now() - start).count() < kBudgetSeconds) {
        double spent[3] = {};
        for (int i = 0; i < 3; ++i) {
            // Round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no life always follows the same
            // neighbour from a fixed position. Indexing by which keeps each time with its own
            // life.
            int which = (i + t.rounds) % 3;
            spent[which] = Seconds(lives[which], ok);
        }
        t.library += spent[0];
        t.allocClose += spent[1];
        t.bare += spent[2];
        ++t.rounds;
    }
    return t;
}

}  // namespace

int main()
{
    int heap = ::open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    if (heap < 0) {
        std::perror("front door: /dev/dma_heap/system_heap");
        return 1;
    }
    struct Frame {
        uint32_t width;
        uint32_t height;
    };
    bool ok = true;
    for (Frame frame : {Frame{1920, 1080}, Frame{3840, 2160}}) {
        std::shared_ptr<HalCamera::ICameraBuffer> probe =
            CameraBufferOperator::AllocCamBuffer(frame.width, frame.height, FORMAT_NV21, kCpu, "cost");
        if (probe == nullptr) {
            std::printf("front door %ux%u: no allocation\n", frame.width, frame.height);
            return 1;
        }
        // The bare lives request the size the library reports, not one computed from width and
        // height. The probe is dropped before timing starts.
        uint64_t size = probe->GetSize();
        probe.reset();
        for (int32_t level : {1, 4}) {
            int32_t saved = gHalLogLevel;
            gHalLogLevel = level;
            Times t = Measure(frame.width, frame.height, heap, size, &ok);
            gHalLogLevel = saved;
            // Converts a sum in seconds to microseconds per round: 0.04 s over 400 rounds gives
            // 100 us. The ratios need no such scaling, as their sums cover the same rounds.
            double us = 1e6 / t.rounds;
            std::printf(
                "front door %ux%u (%.1f MiB), log level %d: AllocCamBuffer+release %.0f us = %.2fx "
                "alloc+close (%.0f us), %.2fx the same requests bare (alloc+sync+mmap+munmap+close "
                "%.0f us); %d rounds\n",
                frame.width, frame.height, static_cast<double>(size) / (1 << 20), level, t.library * us,
                t.library / t.allocClose, t.allocClose * us, t.library / t.bare, t.bare * us, t.rounds);
        }
    }
    ::close(heap);
    // A failed life does not stop the run; the figures are still printed and only the exit status
    // shows it.
    return ok ? 0 : 1;
}
