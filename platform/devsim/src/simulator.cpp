/*
 * Controls and inspects the simulated kernel that the syscall hooks answer from. Construction
 * resets the shared Kernel and installs the hooks; destruction removes them and resets again. The
 * state belongs to the single Kernel instance and not to the Simulator object, so two objects
 * alive at once would share it and clear it for each other. Methods that use the heaps, driver or
 * fault plan hold the kernel mutex, the same one the hooks take, while node lookups and the clock
 * offset do without it.
 */
#include "devsim/simulator.h"

#include "kernel.h"
#include "node_table.h"

namespace DevSim {

using Detail::Kernel;

namespace {

std::unique_lock<std::mutex> Lock()
{
    // The result must be kept in a named variable; a discarded temporary would unlock at once.
    return std::unique_lock<std::mutex>(Kernel::Get().mutex);
}

const Detail::BufferRecord* FindBuffer(int fd)
{
    // The caller already holds Lock(), and the mutex is not recursive, so this must not lock
    // again. The pointer leads into the heap records and is to be used only while that lock lasts.
    InodeId id = IdOf(fd);
    return id.IsValid() ? Kernel::Get().heaps.Find(id) : nullptr;
}

}  // namespace

Simulator::Simulator()
{
    // Reset comes before the hooks, so the first hooked call finds fresh counters, heaps and
    // clock.
    Kernel::Get().Reset();
    HalCamera::Os::InstallSyscallHooks(&Detail::SimulatorHooks());
}

Simulator::~Simulator()
{
    // The hooks come out before the state is cleared, the reverse of construction.
    HalCamera::Os::InstallSyscallHooks(nullptr);
    Kernel::Get().Reset();
}

void Simulator::SetHeapPresent(const std::string& heapName, bool present)
{
    auto lock = Lock();
    Kernel::Get().heaps.SetPresent(heapName, present);
}

void Simulator::SetCamDevicePresent(uint32_t index, bool present)
{
    auto lock = Lock();
    Kernel::Get().driver.SetPresent(index, present);
}

bool Simulator::IsDeviceNode(int fd)
{
    InodeId id = IdOf(fd);
    return id.IsValid() && Detail::FindNode(id).kind != Detail::NodeAddr::kNone;
}

std::string Simulator::NodePathOf(int fd)
{
    InodeId id = IdOf(fd);
    // An invalid descriptor and one on no simulated node both end as kNone, which gives an empty
    // path.
    Detail::NodeAddr node = id.IsValid() ? Detail::FindNode(id) : Detail::NodeAddr{};
    switch (node.kind) {
        case Detail::NodeAddr::kHeap:
            return HeapNodePath(node.heap);
        case Detail::NodeAddr::kCam:
            return CamNodePath(node.camIndex);
        default:
            return "";
    }
}

void Simulator::SetHeapCapacity(const std::string& heapName, uint64_t bytes)
{
    auto lock = Lock();
    Kernel::Get().heaps.SetCapacity(heapName, bytes);
}

std::vector<HeapAllocation> Simulator::Allocations() const
{
    auto lock = Lock();
    // The returned vector is copied before the lock is released, so the caller can read it while
    // other threads allocate.
    return Kernel::Get().heaps.Allocations();
}

bool Simulator::IsDmaBuf(int fd) const
{
    auto lock = Lock();
    return FindBuffer(fd) != nullptr;
}

uint64_t Simulator::SyncCount(int fd) const
{
    auto lock = Lock();
    const Detail::BufferRecord* buffer = FindBuffer(fd);
    // 0 stands both for a buffer never synced and for a descriptor that is no simulated buffer;
    // IsDmaBuf tells them apart.
    return buffer != nullptr ? buffer->syncCount : 0;
}

uint64_t Simulator::LastSyncFlags(int fd) const
{
    auto lock = Lock();
    const Detail::BufferRecord* buffer = FindBuffer(fd);
    return buffer != nullptr ? buffer->lastSyncFlags : 0;
}

Abi::CamBufRecord Simulator::LastDriverRecord(Request kind) const
{
    auto lock = Lock();
    return Kernel::Get().driver.LastReceived(kind);
}

std::vector<IommuMapping> Simulator::Mappings(uint32_t deviceIndex) const
{
    auto lock = Lock();
    return Kernel::Get().driver.Mappings(deviceIndex);
}

size_t Simulator::MappingCount() const
{
    auto lock = Lock();
    return Kernel::Get().driver.MappingCount();
}

uint64_t Simulator::LocalSyncCount(int fd) const
{
    auto lock = Lock();
    const Detail::BufferRecord* buffer = FindBuffer(fd);
    return buffer != nullptr ? buffer->localSyncCount : 0;
}

uint64_t Simulator::PhysAddrOf(int fd) const
{
    auto lock = Lock();
    const Detail::BufferRecord* buffer = FindBuffer(fd);
    return buffer != nullptr ? buffer->physAddr : 0;
}

bool Simulator::IsSecTaOpen() const
{
    auto lock = Lock();
    return Kernel::Get().driver.IsSecTaOpen();
}

InodeId Simulator::SecBootBuffer(uint32_t secType) const
{
    auto lock = Lock();
    return Kernel::Get().driver.SecBootBuffer(secType);
}

SecureReset Simulator::LastSecureReset() const
{
    auto lock = Lock();
    return Kernel::Get().driver.LastSecureReset();
}

SysCacheWakeUp Simulator::LastWakeUp() const
{
    auto lock = Lock();
    return Kernel::Get().driver.LastWakeUp();
}

void Simulator::SetSecMemType(uint32_t type)
{
    auto lock = Lock();
    Kernel::Get().driver.SetSecMemType(type);
}

void Simulator::SetSysCacheSize(uint32_t bytes)
{
    auto lock = Lock();
    Kernel::Get().driver.SetSysCacheSize(bytes);
}

void Simulator::SetAnswerZeroAddress(bool on)
{
    auto lock = Lock();
    Kernel::Get().driver.SetAnswerZeroAddress(on);
}

void Simulator::FailRequest(Request kind, uint64_t nth, int err, Repeat repeat)
{
    auto lock = Lock();
    Kernel::Get().plan.Fail(kind, nth, err, repeat);
}

void Simulator::FailNextRequest(Request kind, int err, Repeat repeat)
{
    auto lock = Lock();
    Kernel& kernel = Kernel::Get();
    // Rules use absolute ordinals: after four requests of this kind the rule gets nth 5. Reading
    // the count and adding the rule under one lock keeps another request from slipping in between.
    kernel.plan.Fail(kind, kernel.plan.Count(kind) + 1, err, repeat);
}

void Simulator::FailRequestAt(uint64_t ordinal, int err, Repeat repeat)
{
    auto lock = Lock();
    // The ordinal counts requests of every kind together, starting at 1 after a reset.
    Kernel::Get().plan.FailAt(ordinal, err, repeat);
}

void Simulator::ClearFaults()
{
    auto lock = Lock();
    Kernel::Get().plan.ClearFaults();
}

uint64_t Simulator::RequestCount(Request kind) const
{
    auto lock = Lock();
    return Kernel::Get().plan.Count(kind);
}

uint64_t Simulator::TotalRequestCount() const
{
    auto lock = Lock();
    return Kernel::Get().plan.Total();
}

std::vector<Request> Simulator::RequestHistory() const
{
    auto lock = Lock();
    return Kernel::Get().plan.History();
}

void Simulator::DelayRequest(Request kind, uint64_t nth, uint64_t ns, Repeat repeat)
{
    auto lock = Lock();
    Kernel::Get().plan.Delay(kind, nth, ns, repeat);
}

void Simulator::ClearDelays()
{
    auto lock = Lock();
    Kernel::Get().plan.ClearDelays();
}

uint64_t Simulator::VirtualClockOffsetNs() const
{
    // The offset is atomic, so it is read without the mutex.
    return Kernel::Get().clockOffsetNs.load();
}

void Simulator::SetWallClock(const timeval& tv)
{
    auto lock = Lock();
    // Flag and time change under one lock, so the clock hooks cannot see the frozen flag with an
    // older time.
    Kernel::Get().wallFrozen = true;
    Kernel::Get().wall = tv;
}

void Simulator::ClearWallClock()
{
    auto lock = Lock();
    Kernel::Get().wallFrozen = false;
}

}  // namespace DevSim
