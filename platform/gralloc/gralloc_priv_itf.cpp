/*
 * Makes attribute pages as anonymous memory files and keeps the values written for them in one
 * process-wide table, keyed by the page's device and inode instead of its descriptor number. A
 * duplicate of an attribute descriptor therefore reaches the same values. AllocAttrBuffer puts the
 * new page in the handle's first reserved slot, and later writes and reads find the page again
 * through that slot. The GrallocHost functions arm failures and inspect the same state under the
 * same mutex.
 */
#include "gralloc_priv_itf.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "gralloc_host.h"
#include "descriptor_calls.h"

namespace {

using InodeKey = std::pair<uint64_t, uint64_t>;

constexpr int32_t kAttrPageSize = 4096;
constexpr uint64_t kMaxReservedWords = 1024;

// The mutex guards the other fields. KeyOf needs none of them, so callers may use it with or
// without the lock.
struct AllocatorState {
    std::mutex mutex;
    bool failPending = false;
    bool failPersistent = false;
    GrallocHost::AttrFailure failure = GrallocHost::AttrFailure::kStatus;
    int32_t failStatus = -1;
    uint32_t allocCount = 0;
    std::vector<unsigned char> lastAllocRecord;
    std::set<InodeKey> attrPages;
    std::map<InodeKey, std::map<unsigned int, int>> attrs;
};

AllocatorState& State()
{
    static AllocatorState* state = new AllocatorState();  // used until process exit
    return *state;
}

bool KeyOf(int fd, InodeKey* key)
{
    struct stat st {};
    if (fd < 0 || GrallocHost::Fstat(fd, &st) != 0) {
        return false;
    }
    *key = InodeKey(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    return true;
}

std::vector<unsigned char> CopyOfRecord(const BufferHandle& handle)
{
    // The first count is widened before the addition, so the sum cannot wrap: 1 descriptor and
    // 4294967295 integers give 4294967296, which is then capped, where 32-bit arithmetic would
    // give 0.
    uint64_t words = static_cast<uint64_t>(handle.reserveFds) + handle.reserveInts;
    if (words > kMaxReservedWords) {
        words = kMaxReservedWords;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&handle);
    // The record must really hold the words it announces, up to the cap, because they are read
    // here. With 1 descriptor and 2 integers the copy is 56 + 3 * 4 = 68 bytes.
    return std::vector<unsigned char>(bytes, bytes + sizeof(BufferHandle) + words * sizeof(int32_t));
}

// Attributes belong to the attribute descriptor the handle carries: every
// handle of one buffer carries the same one.
bool AttrPageOf(const BufferHandle* handle, InodeKey* key)
{
    return handle != nullptr && handle->reserveFds >= 1 && KeyOf(handle->reserve[0], key);
}

int MakeAttrPage()
{
    int fd = ::memfd_create("gralloc-attr", MFD_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, kAttrPageSize) != 0) {
        GrallocHost::Close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

namespace gralloc {

int32_t GrallocPrivItf::AllocAttrBuffer(BufferHandle* handle)
{
    if (handle == nullptr || handle->reserveFds < 1) {
        return -EINVAL;
    }
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Counted and copied before the failure check, so refused calls show up in the count and the
    // last record too.
    ++state.allocCount;
    state.lastAllocRecord = CopyOfRecord(*handle);
    if (state.failPending) {
        // A one-time failure disarms itself here, while a persistent one stays armed until Reset
        // or a new FailAllocAttrBuffer.
        state.failPending = state.failPersistent;
        return state.failure == GrallocHost::AttrFailure::kStatus ? state.failStatus : 0;
    }
    int fd = MakeAttrPage();
    if (fd < 0) {
        return -ENOMEM;
    }
    InodeKey key;
    if (!KeyOf(fd, &key)) {
        GrallocHost::Close(fd);  // the page was made: it goes with the refusal
        return -ENOMEM;
    }
    state.attrPages.insert(key);
    state.attrs.erase(key);  // a new page over the inode of a closed one starts empty
    // The slot is written only after everything else has succeeded. The descriptor now goes with
    // the handle and is not closed by this code later.
    handle->reserve[0] = fd;
    return 0;
}

int32_t GrallocPrivItf::AttrBufferWrite(BufferHandle* handle, unsigned int key, const int* value)
{
    InodeKey page;
    if (value == nullptr || !AttrPageOf(handle, &page)) {
        return -EINVAL;
    }
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.attrs[page][key] = *value;
    return 0;
}

int32_t GrallocPrivItf::AttrBufferRead(BufferHandle* handle, unsigned int key, int* value)
{
    if (value == nullptr || handle == nullptr || handle->reserveFds < 1) {
        return -EINVAL;
    }
    // A descriptor that cannot be examined gives -ENOENT here, the same as a missing value, while
    // AttrBufferWrite answers -EINVAL for it.
    return GrallocHost::ReadAttr(handle->reserve[0], key, value) ? 0 : -ENOENT;
}

}  // namespace gralloc

namespace GrallocHost {

void FailAllocAttrBuffer(AttrFailure failure, int32_t status, bool persistent)
{
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.failPending = true;
    state.failPersistent = persistent;
    state.failure = failure;
    state.failStatus = status;
}

void Reset()
{
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The failure kind and status can stay as they are: they are read only while a failure is
    // pending, and arming one sets both again. The set of attribute pages is kept, so pages made
    // earlier still pass IsAttrPage.
    state.failPending = false;
    state.failPersistent = false;
    state.allocCount = 0;
    state.lastAllocRecord.clear();
    state.attrs.clear();
}

uint32_t AllocAttrBufferCount()
{
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.allocCount;
}

std::vector<unsigned char> LastAllocAttrRecord()
{
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastAllocRecord;
}

bool IsAttrPage(int fd)
{
    InodeKey key;
    if (!KeyOf(fd, &key)) {
        return false;
    }
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.attrPages.count(key) != 0;
}

bool ReadAttr(int attrFd, unsigned int key, int* value)
{
    InodeKey page;
    if (!KeyOf(attrFd, &page)) {
        return false;
    }
    AllocatorState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Looked up with find because operator[] would add an empty entry for a page that was merely
    // read.
    auto it = state.attrs.find(page);
    if (it == state.attrs.end()) {
        return false;
    }
    auto entry = it->second.find(key);
    if (entry == it->second.end()) {
        return false;
    }
    *value = entry->second;
    return true;
}

}  // namespace GrallocHost
