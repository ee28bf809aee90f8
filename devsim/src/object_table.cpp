/*
 * Records which object each descriptor number and mapped address range refers to, and keeps
 * objects findable by inode while they are held. A descriptor entry, a mapping and a call to Hold
 * each count as one holder; when the last goes, ReleaseOne removes the object from the inode index
 * and a buffer's length from its heap's live bytes. Find tries the number first, then the inode,
 * and so picks up descriptors it was never told about. The mapping lock may be held while a shard
 * lock is taken, so it must never be acquired under one.
 */
#include "object_table.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace DevSim {
namespace Detail {
namespace {

// Mappings cover whole pages: with 4096-byte pages, a length of 5000 ends 8192 bytes after begin.
uintptr_t PageEnd(uintptr_t begin, size_t length)
{
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    return begin + ((static_cast<uintptr_t>(length) + page - 1) & ~(page - 1));
}

}  // namespace

ObjectTable& ObjectTable::Get()
{
    static ObjectTable* table = new ObjectTable();  // used by hooks until process exit
    return *table;
}

void ObjectTable::HoldOne(const ObjectRef& object)
{
    object->holders.fetch_add(1, std::memory_order_relaxed);
}

void ObjectTable::ReleaseOne(const ObjectRef& object)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (object->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    ObjectShard& shard = ShardOf(object->id);
    std::lock_guard<std::mutex> lock(shard.mutex);
    // Found again by its inode meanwhile: it is held once more.
    if (object->holders.load(std::memory_order_acquire) != 0) {
        return;
    }
    auto it = shard.byInode.find(object->id);
    // The pointer is compared as well because a newer object may be registered under the same
    // inode number, and its entry has to stay.
    if (it == shard.byInode.end() || it->second != object) {
        return;  // already forgotten with the simulator that made it
    }
    shard.byInode.erase(it);
    if (object->IsBuffer()) {
        shard.liveBytes[object->heap] -= object->length;
    }
}

// Takes over a holder the caller has already counted. If two threads adopt the same number at
// once, both count one; the second finds the first's entry in the slot and releases it, which
// leaves one.
void ObjectTable::Attach(int fd, const ObjectRef& object)
{
    ObjectRef replaced;
    {
        FdShard& shard = ShardOf(fd);
        std::lock_guard<std::mutex> lock(shard.mutex);
        ObjectRef& slot = shard.byFd[fd];
        replaced = std::move(slot);  // that number was closed behind the seam
        slot = object;
    }
    // Released only after the descriptor shard is unlocked, since ReleaseOne may lock an object
    // shard.
    if (replaced != nullptr) {
        ReleaseOne(replaced);
    }
}

void ObjectTable::Add(int fd, const ObjectRef& object)
{
    {
        ObjectShard& shard = ShardOf(object->id);
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.byInode[object->id] = object;
        if (object->IsBuffer()) {
            shard.liveBytes[object->heap] += object->length;
        }
        // Counted before the shard lock is dropped, so another thread that adopts the object and
        // drops it again cannot bring the count to zero before Attach.
        HoldOne(object);
    }
    Attach(fd, object);
}

void ObjectTable::AddDescriptor(int fd, const ObjectRef& object)
{
    HoldOne(object);
    Attach(fd, object);
}

ObjectRef ObjectTable::FindNumber(int fd)
{
    FdShard& shard = ShardOf(fd);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.byFd.find(fd);
    return it != shard.byFd.end() ? it->second : nullptr;
}

ObjectRef ObjectTable::Adopt(int fd, const InodeId& id)
{
    if (!id.IsValid()) {
        return nullptr;
    }
    ObjectRef object;
    {
        ObjectShard& shard = ShardOf(id);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.byInode.find(id);
        if (it == shard.byInode.end()) {
            return nullptr;
        }
        object = it->second;
        HoldOne(object);  // under the lock: its last holder cannot forget it now
    }
    // Called outside the object shard's lock: a displaced entry is released in here, which may
    // need that same non-recursive mutex.
    Attach(fd, object);
    return object;
}

ObjectRef ObjectTable::Find(int fd)
{
    ObjectRef known = FindNumber(fd);
    // The inode is queried only when the number is unknown.
    return known != nullptr ? known : Adopt(fd, IdOf(fd));
}

ObjectRef ObjectTable::Find(int fd, const InodeId& id)
{
    ObjectRef known = FindNumber(fd);
    return known != nullptr ? known : Adopt(fd, id);
}

ObjectRef ObjectTable::FindByInode(const InodeId& id) const
{
    const ObjectShard& shard = ShardOf(id);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto it = shard.byInode.find(id);
    return it != shard.byInode.end() ? it->second : nullptr;
}

// Goes by the descriptor's present inode alone: it ignores the number table and, unlike Find,
// records and holds nothing there.
ObjectRef ObjectTable::FindByDescriptorInode(int fd) const
{
    InodeId id = IdOf(fd);
    return id.IsValid() ? FindByInode(id) : nullptr;
}

ObjectRef ObjectTable::FindBufferByDescriptorInode(int fd) const
{
    ObjectRef object = FindByDescriptorInode(fd);
    return object != nullptr && object->IsBuffer() ? object : nullptr;
}

void ObjectTable::DropDescriptor(int fd)
{
    ObjectRef object;
    {
        FdShard& shard = ShardOf(fd);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.byFd.find(fd);
        if (it == shard.byFd.end()) {
            return;
        }
        // Moved out so that the reference outlives the erased entry and can be released after
        // unlocking.
        object = std::move(it->second);
        shard.byFd.erase(it);
    }
    ReleaseOne(object);
}

void ObjectTable::Hold(const ObjectRef& object)
{
    HoldOne(object);
}

void ObjectTable::Release(const ObjectRef& object)
{
    ReleaseOne(object);
}

// The caller holds m_mappingMutex exclusively. Cutting 0x2000-0x3000 out of a range 0x1000-0x5000
// at offset 0 leaves 0x1000-0x2000 at offset 0 and 0x3000-0x5000 at offset 0x2000.
void ObjectTable::RemoveRangesLocked(uintptr_t begin, uintptr_t end)
{
    // lower_bound skips a range that starts before begin, so the one before it is checked for
    // reaching past begin.
    auto it = m_mappings.lower_bound(begin);
    if (it != m_mappings.begin() && std::prev(it)->second.end > begin) {
        --it;
    }
    while (it != m_mappings.end() && it->first < end) {
        uintptr_t start = it->first;
        Range range = std::move(it->second);
        it = m_mappings.erase(it);
        // What stays mapped on either side keeps holding the object.
        if (start < begin) {
            m_mappings.emplace(start, Range{begin, range.fdOffset, range.object});
            HoldOne(range.object);
        }
        if (range.end > end) {
            it = m_mappings.emplace(end, Range{range.end, range.fdOffset + (end - start), range.object}).first;
            ++it;
            HoldOne(range.object);
        }
        // The old range's holder goes last, after the remaining pieces have counted theirs, so a
        // split never passes through zero and forgets the object.
        ReleaseOne(range.object);
    }
}

void ObjectTable::AddMapping(const void* addr, size_t length, uint64_t fdOffset, const ObjectRef& object)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
    uintptr_t end = PageEnd(begin, length);
    std::lock_guard<std::shared_mutex> lock(m_mappingMutex);
    // A new mapping replaces whatever it overlaps. This keeps the ranges disjoint, which
    // FindMapped depends on, and frees the key begin, where emplace would otherwise keep the old
    // entry.
    RemoveRangesLocked(begin, end);
    m_mappings.emplace(begin, Range{end, fdOffset, object});
    HoldOne(object);
}

bool ObjectTable::MapsByte(uintptr_t addr, const SimObject& object, uint64_t offset) const
{
    MappedAt mapped = FindMapped(addr);
    // An unmapped address yields a null object, so it never matches, even at offset 0.
    return mapped.object.get() == &object && mapped.fdOffset == offset;
}

void ObjectTable::RemoveMappings(const void* addr, size_t length)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
    uintptr_t end = PageEnd(begin, length);
    std::lock_guard<std::shared_mutex> lock(m_mappingMutex);
    if (!m_mappings.empty()) {
        RemoveRangesLocked(begin, end);
    }
}

// The last field tells how many bytes from addr share the answer. For a range 0x1000-0x3000 at
// offset 0x4000, address 0x1800 gives offset 0x4800 with 0x1800 bytes left.
MappedAt ObjectTable::FindMapped(uintptr_t addr) const
{
    std::shared_lock<std::shared_mutex> lock(m_mappingMutex);
    auto next = m_mappings.upper_bound(addr);
    if (next != m_mappings.begin()) {
        auto holding = std::prev(next);
        if (holding->second.end > addr) {
            const Range& range = holding->second;
            return MappedAt{range.object, range.fdOffset + (addr - holding->first), range.end - addr};
        }
    }
    // In a gap the distance runs to the next range, or to the top of the address space when none
    // follows.
    return MappedAt{nullptr, 0, next != m_mappings.end() ? next->first - addr : UINTPTR_MAX - addr};
}

uint64_t ObjectTable::LiveBytes(const std::string& heap) const
{
    uint64_t bytes = 0;
    // Shards are chosen by inode, so one heap's bytes are spread over them. They are locked in
    // turn, so the sum is no single snapshot while other threads allocate or release.
    for (const ObjectShard& shard : m_objectShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.liveBytes.find(heap);
        bytes += it != shard.liveBytes.end() ? it->second : 0;
    }
    return bytes;
}

size_t ObjectTable::ObjectCount() const
{
    size_t count = 0;
    for (const ObjectShard& shard : m_objectShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        count += shard.byInode.size();
    }
    return count;
}

std::vector<ObjectRef> ObjectTable::Buffers() const
{
    std::vector<ObjectRef> buffers;
    for (const ObjectShard& shard : m_objectShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (const auto& entry : shard.byInode) {
            if (entry.second->IsBuffer()) {
                buffers.push_back(entry.second);
            }
        }
    }
    // Sorting by inode makes the order independent of the shards.
    std::sort(buffers.begin(), buffers.end(), [](const ObjectRef& a, const ObjectRef& b) { return a->id < b->id; });
    return buffers;
}

// Entries go without lowering holder counts. A later Release of a forgotten buffer finds no
// matching inode entry in ReleaseOne and so subtracts no bytes.
void ObjectTable::ForgetBuffers()
{
    std::lock_guard<std::shared_mutex> mappingLock(m_mappingMutex);
    m_mappings.clear();
    for (FdShard& shard : m_fdShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (auto it = shard.byFd.begin(); it != shard.byFd.end();) {
            it = it->second->IsBuffer() ? shard.byFd.erase(it) : std::next(it);
        }
    }
    for (ObjectShard& shard : m_objectShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (auto it = shard.byInode.begin(); it != shard.byInode.end();) {
            it = it->second->IsBuffer() ? shard.byInode.erase(it) : std::next(it);
        }
        // Only buffers are counted here, so the totals can be dropped whole.
        shard.liveBytes.clear();
    }
}

}  // namespace Detail
}  // namespace DevSim
