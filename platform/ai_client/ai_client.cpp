/*
 * Simulates the NPU client library on the host: the ZEVA_DMM calls keep managers and hand out
 * invented addresses, while the AiClientHost functions inject failures and events and read back
 * the results. Everything shares one ClientState behind one mutex, which the exported and control
 * functions that use it take and the helpers expect to be held. A buffer call is logged, counted,
 * possibly failed, checked and then carried out, and a pending event goes out last. Listeners run
 * with the mutex held, so they must not call back into this library.
 */
#include "ai_client_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "device_path.h"

// The listener is borrowed and must outlive the manager. Once serviceDied is set nothing clears
// it, so a caller needs a new manager to map buffers again.
struct ZEVA_DedicatedModelManager {
    ZevaDmm::Listener* listener = nullptr;
    bool serviceDied = false;
    std::vector<AiClientHost::Mapping> mappings;
};

namespace {

using AiClientHost::Entry;
using AiClientHost::Mapping;

constexpr const char* kDevicePath = "/vendor/lib64/libai_client.so";
constexpr uint64_t kCoreBase = 0x1000000000ULL;
constexpr uint32_t kArchBase = 0x40000000U;
constexpr uint32_t kAddressStep = 0x1000U;
// 0x10000 steps of 0x1000 span 0x10000000, so the arch addresses run from 0x40000000 to 0x4FFFF000
// and fit in 32 bits.
constexpr uint32_t kAddressSlots = 0x10000U;  // addresses are reused beyond this many, never 0

// A fault armed by FailCall for one entry point; TakeFault disarms it after one use unless it is
// persistent.
struct Fault {
    bool pending = false;
    bool persistent = false;
    int status = 0;
};

struct ClientState {
    std::mutex mutex;
    // Keyed by the manager's own address, so a pointer from a caller can be looked up without
    // being dereferenced.
    std::map<ZEVA_DedicatedModelManager*, std::unique_ptr<ZEVA_DedicatedModelManager>> managers;
    std::array<Fault, AiClientHost::kEntryCount> faults{};
    std::array<uint64_t, AiClientHost::kEntryCount> calls{};
    std::array<ZevaDmm::Workspace, AiClientHost::kEntryCount> lastWorkspace{};
    bool zeroCore = false;
    bool zeroArch = false;
    bool eventPending = false;
    int32_t pendingEvent = 0;
    uint32_t nextAddress = 0;
};

// Freed when the library is unloaded, not among the static destructors at exit:
// a caller may destroy its manager from a static destructor of its own, which
// can run after ours. A camera HAL loads the library at run time and closes it
// at exit; once unmapped, nothing would point at the state any more.
ClientState* const g_state = new ClientState();

__attribute__((destructor)) void FreeState()
{
    delete g_state;
}

ClientState& State()
{
    return *g_state;
}

size_t Index(Entry entry)
{
    return static_cast<size_t>(entry);
}

// Counts the call; true when it is to fail, with the status to return.
bool TakeFault(ClientState& state, Entry entry, int* status)
{
    // Counted before the fault is looked at, so CallCount includes calls that fail.
    ++state.calls[Index(entry)];
    Fault& fault = state.faults[Index(entry)];
    if (!fault.pending) {
        return false;
    }
    // A one-time fault clears itself here; a persistent one stays until Reset or another FailCall.
    fault.pending = fault.persistent;
    *status = fault.status;
    return true;
}

void ReportLocked(ClientState& state, int32_t event)
{
    for (auto& entry : state.managers) {
        ZEVA_DedicatedModelManager& manager = *entry.second;
        // Event 0 means the service died. Its mappings are dropped before the listener hears of
        // it, and later valid buffer calls on this manager get -EPIPE.
        if (event == 0) {
            manager.serviceDied = true;
            manager.mappings.clear();
        }
        manager.listener->on_event(manager.listener->user_data, event);
    }
}

// An event asked for during this call goes out once the call has done its work.
void DeliverPendingLocked(ClientState& state)
{
    if (state.eventPending) {
        // Cleared before reporting, so one request produces one round of events.
        state.eventPending = false;
        ReportLocked(state, state.pendingEvent);
    }
}

ZEVA_DedicatedModelManager* Find(ClientState& state, ZEVA_DedicatedModelManager* manager)
{
    // A null, foreign or already destroyed manager is simply not found, which callers turn into
    // -EINVAL.
    auto it = state.managers.find(manager);
    return (it != state.managers.end()) ? it->second.get() : nullptr;
}

bool IsValidMapType(uint32_t mapType)
{
    // Exactly one type is accepted; a combination such as 2 | 4 is refused.
    return mapType == 2 || mapType == 4 || mapType == 8 || mapType == 16;
}

// The buffer the workspace names: an open descriptor that holds size bytes.
bool DescribeBuffer(const ZevaDmm::Workspace& workspace, Mapping* mapping)
{
    struct stat st {};
    // The descriptor's sign is tested before fstat uses it. A 4096-byte file named with size 8192
    // is refused.
    if (workspace.buffer_count != 1 || !IsValidMapType(workspace.map_type) || workspace.size == 0 || workspace.fd < 0 ||
        ::fstat(workspace.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < workspace.size) {
        return false;
    }
    // Device and inode identify the file itself, so a duplicated descriptor still names the same
    // buffer when it is unmapped.
    mapping->dev = static_cast<uint64_t>(st.st_dev);
    mapping->ino = static_cast<uint64_t>(st.st_ino);
    mapping->size = workspace.size;
    mapping->mapType = workspace.map_type;
    return true;
}

// A buffer call: counted, failed when asked to, refused for an unknown
// manager, a workspace that names no buffer, or a dead service.
int BufferCall(ClientState& state, Entry entry, ZEVA_DedicatedModelManager* manager, ZevaDmm::Workspace* workspace,
               int (*work)(ClientState&, ZEVA_DedicatedModelManager&, ZevaDmm::Workspace&, Mapping&))
{
    if (workspace != nullptr) {
        // Copied before any check or work, so LastWorkspace also shows refused calls, and shows
        // the addresses as the caller passed them rather than those filled in by InitBufferLocked.
        state.lastWorkspace[Index(entry)] = *workspace;
    }
    int status = 0;
    if (TakeFault(state, entry, &status)) {
        return status;
    }
    ZEVA_DedicatedModelManager* found = Find(state, manager);
    Mapping named;
    // Bad arguments are reported before a dead service: an invalid workspace gets -EINVAL even
    // when the service has died.
    if (found == nullptr || workspace == nullptr || !DescribeBuffer(*workspace, &named)) {
        return -EINVAL;
    }
    if (found->serviceDied) {
        return -EPIPE;
    }
    return work(state, *found, *workspace, named);
}

int InitBufferLocked(ClientState& state, ZEVA_DedicatedModelManager& manager, ZevaDmm::Workspace& workspace,
                     Mapping& mapping)
{
    // Step 3 gives core address 0x1000003000 and arch address 0x40003000. The slot count divides
    // 2^32, so the sequence stays regular when the counter wraps.
    uint32_t step = state.nextAddress++ % kAddressSlots;
    // A forced zero is stored in the mapping as well, so DeinitBufferLocked can still match it
    // with the zero the caller got back.
    mapping.coreAddr = state.zeroCore ? 0 : kCoreBase + static_cast<uint64_t>(step) * kAddressStep;
    mapping.archAddr = state.zeroArch ? 0 : kArchBase + step * kAddressStep;
    workspace.npu_core_addr = mapping.coreAddr;
    workspace.npu_arch_addr = mapping.archAddr;
    manager.mappings.push_back(mapping);
    return 0;
}

// Only the mapping the workspace's buffer and addresses name goes.
int DeinitBufferLocked(ClientState&, ZEVA_DedicatedModelManager& manager, ZevaDmm::Workspace& workspace, Mapping& named)
{
    for (auto it = manager.mappings.begin(); it != manager.mappings.end(); ++it) {
        if (it->dev == named.dev && it->ino == named.ino && it->archAddr == workspace.npu_arch_addr &&
            it->coreAddr == workspace.npu_core_addr) {
            // Erasing invalidates the iterator, hence the immediate return. If a buffer is mapped
            // twice, one call removes one mapping.
            manager.mappings.erase(it);
            return 0;
        }
    }
    return -ENOENT;
}

std::string OwnPath()
{
    Dl_info info{};
    // The address of a function in this library leads to the file it was loaded from.
    if (::dladdr(reinterpret_cast<void*>(&ZEVA_DMM_Create), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::error_code error;
    // Resolves links, so a library loaded through the installed link yields the real file and
    // Install does not create a link to itself.
    std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string() : path.string();
}

}  // namespace

extern "C" {

ZEVA_DedicatedModelManager* ZEVA_DMM_Create(ZevaDmm::Listener* listener)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    int status = 0;
    ZEVA_DedicatedModelManager* created = nullptr;
    // TakeFault is evaluated first, so a call with a bad listener is counted too. The fault's
    // status is dropped, since a failed create can only return null.
    if (!TakeFault(state, Entry::kCreate, &status) && listener != nullptr && listener->on_event != nullptr) {
        auto manager = std::make_unique<ZEVA_DedicatedModelManager>();
        manager->listener = listener;
        created = manager.get();
        state.managers.emplace(created, std::move(manager));
    }
    // The new manager is already in the map and hears a pending event; event 0 leaves it dead from
    // the start.
    DeliverPendingLocked(state);
    return created;
}

int ZEVA_DMM_Destroy(ZEVA_DedicatedModelManager* manager)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    int status = 0;
    // An injected failure leaves the manager and its mappings in place.
    if (TakeFault(state, Entry::kDestroy, &status)) {
        DeliverPendingLocked(state);
        return status;
    }
    if (Find(state, manager) == nullptr) {
        DeliverPendingLocked(state);
        return -EINVAL;
    }
    state.managers.erase(manager);  // its mappings go with it
    // Delivered after the erase, so the destroyed manager's listener is not called.
    DeliverPendingLocked(state);
    return 0;
}

int ZEVA_DMM_InitBuffer(ZEVA_DedicatedModelManager* manager, ZevaDmm::Workspace* workspace)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    int status = BufferCall(state, Entry::kInitBuffer, manager, workspace, InitBufferLocked);
    DeliverPendingLocked(state);
    return status;
}

int ZEVA_DMM_DeinitBuffer(ZEVA_DedicatedModelManager* manager, ZevaDmm::Workspace* workspace)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    int status = BufferCall(state, Entry::kDeinitBuffer, manager, workspace, DeinitBufferLocked);
    DeliverPendingLocked(state);
    return status;
}

}  // extern "C"

namespace AiClientHost {

std::string InstalledPath()
{
    return GetDevicePath(kDevicePath);
}

bool Install()
{
    std::string self = OwnPath();
    if (self.empty()) {
        return false;
    }
    std::filesystem::path link(InstalledPath());
    std::error_code error;
    std::filesystem::create_directories(link.parent_path(), error);
    // The old link must go first, because create_symlink fails on an existing path. Each step
    // overwrites error, so only the outcome of the last one is returned.
    std::filesystem::remove(link, error);
    std::filesystem::create_symlink(self, link, error);
    return !error;
}

void Uninstall()
{
    std::error_code error;
    std::filesystem::remove(InstalledPath(), error);
}

// Clears the injected behaviour and the call logs only: managers, their mappings and the address
// counter carry on.
void Reset()
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.faults = {};
    state.calls = {};
    state.lastWorkspace = {};
    state.zeroCore = false;
    state.zeroArch = false;
    state.eventPending = false;
}

void FailCall(Entry entry, int status, bool persistent)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Replaces any fault already armed for this entry point.
    state.faults[Index(entry)] = Fault{true, persistent, status};
}

void LeaveAddressZero(bool core, bool arch)
{
    ClientState& state = State();
    // Only later InitBuffer calls are affected; existing mappings keep their addresses.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.zeroCore = core;
    state.zeroArch = arch;
}

void ReportEvent(int32_t event)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    ReportLocked(state, event);
}

void ReportEventDuringNextCall(int32_t event)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // One event can wait at a time, so a second request replaces the first. Any of the four
    // library calls delivers it, even one that fails.
    state.eventPending = true;
    state.pendingEvent = event;
}

uint64_t CallCount(Entry entry)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls[Index(entry)];
}

size_t LiveManagers()
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.managers.size();
}

std::vector<Mapping> LiveMappings()
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Copies, grouped by manager in the map's address order and not in the order the managers were
    // created.
    std::vector<Mapping> all;
    for (const auto& entry : state.managers) {
        all.insert(all.end(), entry.second->mappings.begin(), entry.second->mappings.end());
    }
    return all;
}

ZevaDmm::Workspace LastWorkspace(Entry entry)
{
    ClientState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Zero-filled if no call with a workspace has reached this entry point since the start or the
    // last Reset.
    return state.lastWorkspace[Index(entry)];
}

}  // namespace AiClientHost
