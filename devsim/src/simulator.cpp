/*
 * Sets up, steers and inspects the one simulated kernel of the process. Constructing a Simulator
 * resets that kernel and installs the seam; destroying it takes the seam out and resets again.
 * Most members forward to the shared Kernel or ObjectTable, so two live Simulators would share all
 * state, and the first one destroyed would unhook the other. Inspection finds objects by inode and
 * makes no request itself, while faults, delays and request counts belong to a plan used under its
 * mutex.
 */
#include "devsim/simulator.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "coherence_model.h"
#include "kernel.h"
#include "node_table.h"
#include "object_table.h"

namespace DevSim {

using Detail::Kernel;
using Detail::ObjectRef;
using Detail::ObjectTable;

namespace {

// The caller must keep the result in a named variable for as long as it uses the plan; a discarded
// lock is released at the end of the statement.
std::unique_lock<std::mutex> LockPlan()
{
    return std::unique_lock<std::mutex>(Kernel::Get().planMutex);
}

ObjectRef FindObject(int fd)
{
    return ObjectTable::Get().FindByDescriptorInode(fd);
}

ObjectRef FindBuffer(int fd)
{
    return ObjectTable::Get().FindBufferByDescriptorInode(fd);
}

// The field is chosen by member pointer and copied while the record's mutex is held. A descriptor
// that is no DMA-buf gives a zero value, so a count of 0 does not tell an unsynced buffer from a
// wrong descriptor; IsDmaBuf does.
template <typename Field>
Field ReadBuffer(int fd, Field Detail::BufferRecord::*field)
{
    ObjectRef buffer = FindBuffer(fd);
    if (buffer == nullptr) {
        return Field{};
    }
    std::lock_guard<std::mutex> lock(buffer->state.mutex);
    return buffer->state.*field;
}

}  // namespace

Simulator::Simulator()
{
    // Old state goes before the hooks are in place, so the first request through the seam meets a
    // fresh kernel.
    Kernel::Get().Reset();
    HalCamera::Os::InstallSyscallHooks(&Detail::SimulatorHooks());
    GrallocHost::InstallDescriptorCalls(&Detail::SimulatorGrallocCalls());
    const char* coherence = std::getenv(kCoherenceEnv);
    // Only the exact text "none" selects the non-coherent device; an unset variable or any other
    // text gives full coherence.
    SetCoherence(coherence != nullptr && std::strcmp(coherence, "none") == 0 ? Coherence::kNone : Coherence::kFull);
}

Simulator::~Simulator()
{
    // Teardown runs in the reverse order of the constructor: the hooks leave before the reset, so
    // later calls through the seam no longer enter the simulator while its state is dropped.
    SetCoherence(Coherence::kFull);
    GrallocHost::InstallDescriptorCalls(nullptr);
    HalCamera::Os::InstallSyscallHooks(nullptr);
    Kernel::Get().Reset();
}

void Simulator::SetHeapPresent(const std::string& heapName, bool present)
{
    Kernel::Get().heaps.SetPresent(heapName, present);
}

void Simulator::SetCamDevicePresent(uint32_t index, bool present)
{
    Kernel::Get().driver.SetPresent(index, present);
}

void Simulator::SetCamDevicePresent(HalCamera::CameraDeviceType type, bool present)
{
    int32_t index = HalCamera::CameraDeviceIndex(type);
    // A device type without an index is ignored silently.
    if (index != HalCamera::NO_CAMERA_DEVICE_INDEX) {
        SetCamDevicePresent(static_cast<uint32_t>(index), present);
    }
}

// Closes without asking for admission, so unlike a close through the hooks it is not subject to
// injected faults. The number leaves the table first, because once closed it may be reused by
// another thread, whose entry would then be dropped.
int Simulator::Close(int fd)
{
    ObjectTable::Get().DropDescriptor(fd);
    return ::close(fd);
}

// The descriptor stays open but its number is forgotten, so the new owner may close it outside the
// seam. If it was the last holder, the object is forgotten too.
int Simulator::HandOver(int fd)
{
    ObjectTable::Get().DropDescriptor(fd);
    return fd;
}

bool Simulator::IsDeviceNode(int fd)
{
    ObjectRef object = FindObject(fd);
    return object != nullptr && !object->IsBuffer();
}

std::string Simulator::NodePathOf(int fd)
{
    ObjectRef object = FindObject(fd);
    Detail::NodeAddr node = object != nullptr ? object->node : Detail::NodeAddr{};
    switch (node.kind) {
        case Detail::NodeAddr::kHeap:
            return HeapNodePath(node.heap);
        case Detail::NodeAddr::kCam:
            return CamNodePath(node.camIndex);
        // A DMA-buf has no node path and ends here with an empty string.
        default:
            return "";
    }
}

void Simulator::SetHeapCapacity(const std::string& heapName, uint64_t bytes)
{
    Kernel::Get().heaps.SetCapacity(heapName, bytes);
}

std::vector<HeapAllocation> Simulator::Allocations() const
{
    return Kernel::Get().heaps.Allocations();
}

bool Simulator::IsDmaBuf(int fd) const
{
    return FindBuffer(fd) != nullptr;
}

DmaBufInfo Simulator::BufferInfo(int fd) const
{
    ObjectRef buffer = FindBuffer(fd);
    if (buffer == nullptr) {
        return DmaBufInfo{};
    }
    std::lock_guard<std::mutex> lock(buffer->state.mutex);
    // The name can be changed by a request on another thread, so it is copied under the lock; heap
    // and length are not part of the guarded record.
    return DmaBufInfo{true, buffer->heap, buffer->length, buffer->state.name};
}

size_t Simulator::ObjectCount() const
{
    return ObjectTable::Get().ObjectCount();
}

uint64_t Simulator::SyncCount(int fd) const
{
    return ReadBuffer(fd, &Detail::BufferRecord::syncCount);
}

uint64_t Simulator::LastSyncFlags(int fd) const
{
    return ReadBuffer(fd, &Detail::BufferRecord::lastSyncFlags);
}

Abi::CamBufRecord Simulator::LastDriverRecord(Request kind) const
{
    return Kernel::Get().driver.LastReceived(kind);
}

std::vector<IommuMapping> Simulator::Mappings(uint32_t deviceIndex) const
{
    return Kernel::Get().driver.Mappings(deviceIndex);
}

std::vector<IommuMapping> Simulator::Mappings(HalCamera::CameraDeviceType type) const
{
    int32_t index = HalCamera::CameraDeviceIndex(type);
    return index == HalCamera::NO_CAMERA_DEVICE_INDEX ? std::vector<IommuMapping>{}
                                                      : Mappings(static_cast<uint32_t>(index));
}

size_t Simulator::MappingCount() const
{
    return Kernel::Get().driver.MappingCount();
}

uint64_t Simulator::LocalSyncCount(int fd) const
{
    return ReadBuffer(fd, &Detail::BufferRecord::localSyncCount);
}

uint64_t Simulator::PhysAddrOf(int fd) const
{
    return ReadBuffer(fd, &Detail::BufferRecord::physAddr);
}

bool Simulator::IsSecTaOpen() const
{
    return Kernel::Get().driver.IsSecTaOpen();
}

InodeId Simulator::SecBootBuffer(uint32_t secType) const
{
    return Kernel::Get().driver.SecBootBuffer(secType);
}

SecureReset Simulator::LastSecureReset() const
{
    return Kernel::Get().driver.LastSecureReset();
}

SysCacheWakeUp Simulator::LastWakeUp() const
{
    return Kernel::Get().driver.LastWakeUp();
}

void Simulator::SetSecMemType(uint32_t type)
{
    Kernel::Get().driver.SetSecMemType(type);
}

void Simulator::SetSysCacheSize(uint32_t bytes)
{
    Kernel::Get().driver.SetSysCacheSize(bytes);
}

void Simulator::SetAnswerZeroAddress(bool on)
{
    Kernel::Get().driver.SetAnswerZeroAddress(on);
}

void Simulator::FailRequest(Request kind, uint64_t nth, int err, Repeat repeat)
{
    // Every use of the plan below takes this lock, since requests on other threads may be
    // consulting the plan while a test changes it.
    auto lock = LockPlan();
    Kernel::Get().plan.Fail(kind, nth, err, repeat);
}

void Simulator::FailNextRequest(Request kind, int err, Repeat repeat)
{
    auto lock = LockPlan();
    Kernel::Get().plan.FailNext(kind, err, repeat);
}

void Simulator::FailRequestAt(uint64_t ordinal, int err, Repeat repeat)
{
    auto lock = LockPlan();
    Kernel::Get().plan.FailAt(ordinal, err, repeat);
}

void Simulator::ClearFaults()
{
    auto lock = LockPlan();
    Kernel::Get().plan.ClearFaults();
}

uint64_t Simulator::RequestCount(Request kind) const
{
    auto lock = LockPlan();
    return Kernel::Get().plan.Count(kind);
}

uint64_t Simulator::TotalRequestCount() const
{
    auto lock = LockPlan();
    return Kernel::Get().plan.Total();
}

std::vector<Request> Simulator::RequestHistory() const
{
    auto lock = LockPlan();
    return Kernel::Get().plan.History();
}

void Simulator::DelayRequest(Request kind, uint64_t nth, uint64_t ns, Repeat repeat)
{
    auto lock = LockPlan();
    Kernel::Get().plan.Delay(kind, nth, ns, repeat);
}

void Simulator::ClearDelays()
{
    auto lock = LockPlan();
    Kernel::Get().plan.ClearDelays();
}

uint64_t Simulator::VirtualClockOffsetNs() const
{
    return Kernel::Get().clockOffsetNs.load();
}

void Simulator::SetWallClock(const timeval& tv)
{
    Kernel& kernel = Kernel::Get();
    std::lock_guard<std::mutex> lock(kernel.wallMutex);
    kernel.wall = tv;
    // The flag is set after the time is stored, so a reader that sees it set and then takes the
    // mutex finds a complete time.
    kernel.wallFrozen.store(true);
}

void Simulator::ClearWallClock()
{
    // Only the flag is cleared and the stored time stays; readers check the flag again under the
    // mutex before they use it.
    Kernel::Get().wallFrozen.store(false);
}

}  // namespace DevSim
