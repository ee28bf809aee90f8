#include "coherence_model.h"

#include <linux/dma-buf.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "camera_buffer_cache_line_hooks.h"

namespace DevSim {
namespace Detail {
namespace {

namespace CacheLine = HalCamera::CacheLine;

std::atomic<bool> g_on{false};
std::mutex g_switchMutex;
bool g_installed = false;                          // guarded by g_switchMutex
std::atomic<const CacheLine::Ops*> g_forward{nullptr};  // the table the model's replaced

// The line loop reaches the simulator one line at a time; consecutive lines
// of one kind are gathered and applied at the barrier that ends the loop.
struct PendingLines {
    uintptr_t first = 0;
    uintptr_t end = 0;
    bool invalidates = false;
};
thread_local PendingLines t_pending;

void Apply(uintptr_t begin, uintptr_t end, bool invalidates)
{
    while (begin < end) {
        MappedAt at = ObjectTable::Get().FindMapped(begin);
        uint64_t bytes = std::min<uint64_t>(at.extent, end - begin);
        DeviceView* view = at.object != nullptr ? CoherenceModel::ActiveView(*at.object) : nullptr;
        if (view != nullptr) {
            invalidates ? view->CleanInvalidate(at.fdOffset, bytes) : view->Clean(at.fdOffset, bytes);
        }
        begin += bytes;
    }
}

void Flush()
{
    PendingLines pending = t_pending;
    t_pending = PendingLines{};
    if (pending.first != pending.end) {
        Apply(pending.first, pending.end, pending.invalidates);
    }
}

void Gather(uintptr_t line, bool invalidates)
{
    if (t_pending.end != line || t_pending.invalidates != invalidates || t_pending.first == t_pending.end) {
        Flush();
        t_pending.first = line;
        t_pending.invalidates = invalidates;
    }
    t_pending.end = line + CacheLine::LINE_SIZE;
}

void ModelClean(uintptr_t line)
{
    g_forward.load(std::memory_order_relaxed)->clean(line);
    Gather(line, false);
}

void ModelCleanInvalidate(uintptr_t line)
{
    g_forward.load(std::memory_order_relaxed)->cleanInvalidate(line);
    Gather(line, true);
}

void ModelBarrier()
{
    g_forward.load(std::memory_order_relaxed)->barrier();
    Flush();
}

const CacheLine::Ops kModelOps{ModelClean, ModelCleanInvalidate, ModelBarrier};

// A processor without user-space line instructions sends everything to the
// kernel, which the model already sees.
void InstallLineOps()
{
    const CacheLine::Ops* current = CacheLine::UserSpaceOps();
    if (g_installed || current == nullptr) {
        return;
    }
    g_forward.store(current);
    CacheLine::InstallOps(&kModelOps);
    g_installed = true;
}

void RemoveLineOps()
{
    if (!g_installed) {
        return;
    }
    const CacheLine::Ops* replaced = CacheLine::InstallOps(g_forward.load());
    if (replaced != &kModelOps) {
        CacheLine::InstallOps(replaced);  // a test's table sits over the model's: leave it
    }
    g_installed = false;
}

}  // namespace

void CoherenceModel::Set(Coherence mode)
{
    std::lock_guard<std::mutex> lock(g_switchMutex);
    bool on = mode == Coherence::kNone;
    if (on) {
        InstallLineOps();
    } else {
        RemoveLineOps();
    }
    g_on.store(on);
}

Coherence CoherenceModel::Get()
{
    return IsOn() ? Coherence::kNone : Coherence::kFull;
}

bool CoherenceModel::IsOn()
{
    return g_on.load(std::memory_order_relaxed);
}

bool CoherenceModel::MakeView(int fd, uint64_t length, std::unique_ptr<DeviceView>* view)
{
    if (!IsOn()) {
        return true;
    }
    *view = DeviceView::Create(fd, length);
    return *view != nullptr;
}

DeviceView* CoherenceModel::ActiveView(const SimObject& buffer)
{
    return buffer.view != nullptr && IsOn() ? buffer.view.get() : nullptr;
}

void CoherenceModel::BufferSync(SimObject& buffer, uint64_t flags)
{
    DeviceView* view = ActiveView(buffer);
    if (view == nullptr) {
        return;
    }
    // As the kernel's DMA-buf sync: the end of a CPU access cleans for the
    // device, the start of one that reads invalidates.
    if ((flags & DMA_BUF_SYNC_END) != 0) {
        view->Clean(0, buffer.length);
    } else if ((flags & DMA_BUF_SYNC_READ) != 0) {
        view->Invalidate(0, buffer.length);
    }
}

void CoherenceModel::RangeSync(SimObject& buffer, uint32_t direction, uint64_t offset, uint64_t length)
{
    DeviceView* view = ActiveView(buffer);
    if (view == nullptr) {
        return;
    }
    if (direction == Abi::kSyncInvalidate) {
        view->Invalidate(offset, length);
    } else {
        view->Clean(offset, length);
    }
}

}  // namespace Detail
}  // namespace DevSim
