// The simulated kernel: one process-wide state. Each heap and each camera
// device has its own lock; the request log, the clocks and the object table
// have theirs, each held only for a lookup or a count.
#ifndef PLATFORM_DEVSIM_KERNEL_H
#define PLATFORM_DEVSIM_KERNEL_H

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cam_buf_driver_sim.h"
#include "dma_heap_sim.h"
#include "fault_plan.h"
#include "gralloc_host.h"
#include "camera_buffer_syscall_hooks.h"

namespace DevSim {
namespace Detail {

struct Kernel {
    static Kernel& Get();

    // Back to the state of a fresh simulator; closes what the driver holds
    // and forgets every buffer.
    void Reset();
    // Counts a request and lets its delay pass on the virtual clock; the
    // injected errno, or 0.
    int Admit(Request kind);

    mutable std::mutex planMutex;
    FaultPlan plan;  // its rules guarded by planMutex
    DmaHeapSim heaps;
    CamBufDriverSim driver;
    std::atomic<uint64_t> clockOffsetNs{0};
    std::atomic<bool> wallFrozen{false};
    mutable std::mutex wallMutex;
    timeval wall{};  // guarded by wallMutex
};

// The table the simulator installs into the library's seam.
const HalCamera::Os::SyscallHooks& SimulatorHooks();
// The same handlers for the graphics allocator stand-in's descriptor calls.
const GrallocHost::DescriptorCalls& SimulatorGrallocCalls();

}  // namespace Detail
}  // namespace DevSim

#endif
