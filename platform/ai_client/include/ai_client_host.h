// Host-only controls of the AI client stand-in. Tests link it to reach them;
// the library under test loads the same file from its device path, and the
// dynamic loader gives both the one instance.
#ifndef PLATFORM_AI_CLIENT_HOST_H
#define PLATFORM_AI_CLIENT_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zeva_dmm.h"

namespace AiClientHost {

enum class Entry { kCreate, kDestroy, kInitBuffer, kDeinitBuffer };
constexpr size_t kEntryCount = 4;

struct Mapping {
    uint64_t dev = 0;  // identity of the buffer behind the workspace's fd
    uint64_t ino = 0;
    uint32_t size = 0;
    uint32_t mapType = 0;
    uint64_t coreAddr = 0;
    uint32_t archAddr = 0;
};

// Places this library at the AI client's device path (a symbolic link under
// the device root); false when it cannot.
bool Install();
// Removes it from there; a library already loaded stays loaded.
void Uninstall();
std::string InstalledPath();

// Forgets faults, pending events and counters; managers and mappings stay.
void Reset();
// The next call of the entry (or every one, persistent) fails: Create answers
// null, the others return status.
void FailCall(Entry entry, int status = -5, bool persistent = false);
// The next successful InitBuffers leave these addresses 0.
void LeaveAddressZero(bool core, bool arch);
// Calls every live manager's listener on this thread. Event 0 is the AI
// service's death: every manager's mappings are gone, and each manager
// refuses buffer calls until it is destroyed.
void ReportEvent(int32_t event);
// The same, from inside the next entry call, after its own work.
void ReportEventDuringNextCall(int32_t event);

uint64_t CallCount(Entry entry);
size_t LiveManagers();
std::vector<Mapping> LiveMappings();
// The workspace the last call of the entry received, as it came in.
ZevaDmm::Workspace LastWorkspace(Entry entry);

}  // namespace AiClientHost

#endif
