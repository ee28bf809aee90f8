/*
 * Tracks simulated objects by inode, with further indexes from descriptors and address ranges to
 * the same objects. A descriptor entry or a mapped range counts as one holder; when the last goes,
 * ReleaseOne takes the object out of the inode index and its bytes out of the heap's live total.
 * Find tries the descriptor index first, falls back to the inode and records what it learns. The
 * mapping mutex may be held while the object mutex is taken, not the reverse, and no shard mutex
 * is held while another lock is acquired.
 */
#include "object_table.h"

#include <unistd.h>

#include <vector>

namespace DevSim {
namespace Detail {
namespace {

uintptr_t PageEnd(uintptr_t begin, size_t length)
{
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the length up to whole pages, as the kernel maps them: with 4096-byte pages, 5000
    // becomes 8192 and 0 stays 0. The mask needs a power-of-two page size.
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
    // fetch_sub returns the count before the decrement, so 1 means that this was the last holder.
    if (object->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_objectMutex);
    // Found again by its inode meanwhile: it is held once more.
    if (object->holders.load(std::memory_order_acquire) != 0) {
        return;
    }
    auto it = m_byInode.find(object->id);
    if (it == m_byInode.end() || it->second != object) {
        return;  // already forgotten with the simulator that made it
    }
    m_byInode.erase(it);
    if (object->IsBuffer()) {
        m_liveBytes[object->heap] -= object->length;
    }
}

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
    // Released after the shard lock is dropped, because ReleaseOne may take the object mutex.
    if (replaced != nullptr) {
        ReleaseOne(replaced);
    }
}

void ObjectTable::Add(int fd, const ObjectRef& object)
{
    {
        std::lock_guard<std::mutex> lock(m_objectMutex);
        m_byInode[object->id] = object;
        if (object->IsBuffer()) {
            m_liveBytes[object->heap] += object->length;
        }
        HoldOne(object);
    }
    // Attach may release a replaced object, which locks m_objectMutex, so the block above must
    // have given that mutex up first.
    Attach(fd, object);
}

void ObjectTable::AddDescriptor(int fd, const ObjectRef& object)
{
    // Held before attaching: if the slot already names this object, Attach releases the old entry,
    // and the count goes 1, 2, 1 instead of touching 0 and dropping the object from the index.
    HoldOne(object);
    Attach(fd, object);
}

ObjectRef ObjectTable::Find(int fd)
{
    {
        FdShard& shard = ShardOf(fd);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto it = shard.byFd.find(fd);
        if (it != shard.byFd.end()) {
            return it->second;
        }
    }
    // An unrecorded descriptor, such as a duplicate of a known one, is recognised by its inode.
    // The Attach below records it, so the next Find ends at the shard.
    InodeId id = IdOf(fd);
    if (!id.IsValid()) {
        return nullptr;
    }
    ObjectRef object;
    {
        std::lock_guard<std::mutex> lock(m_objectMutex);
        auto it = m_byInode.find(id);
        if (it == m_byInode.end()) {
            return nullptr;
        }
        object = it->second;
        HoldOne(object);  // under the lock: its last holder cannot forget it now
    }
    Attach(fd, object);
    return object;
}

ObjectRef ObjectTable::FindByInode(const InodeId& id) const
{
    std::lock_guard<std::mutex> lock(m_objectMutex);
    auto it = m_byInode.find(id);
    return it != m_byInode.end() ? it->second : nullptr;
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

void ObjectTable::RemoveRangesLocked(uintptr_t begin, uintptr_t end)
{
    // The caller holds m_mappingMutex. lower_bound skips a range that starts before begin, so the
    // one in front is checked for reaching into the removed span.
    auto it = m_mappings.lower_bound(begin);
    if (it != m_mappings.begin() && std::prev(it)->second.end > begin) {
        --it;
    }
    // Removing 0x2000-0x3000 from a range 0x1000-0x5000 with fdOffset 0 leaves 0x1000-0x2000 at
    // offset 0 and 0x3000-0x5000 at offset 0x2000. Two new holds and one release then match the
    // two remaining ranges.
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
        // Comes after the holds for the remaining pieces, so the count cannot reach zero while a
        // part is still mapped.
        ReleaseOne(range.object);
    }
}

void ObjectTable::AddMapping(const void* addr, size_t length, uint64_t fdOffset, const ObjectRef& object)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
    uintptr_t end = PageEnd(begin, length);
    std::lock_guard<std::mutex> lock(m_mappingMutex);
    // Old ranges go first, since a new mapping may replace them in place and emplace would not
    // overwrite an existing start.
    RemoveRangesLocked(begin, end);
    m_mappings.emplace(begin, Range{end, fdOffset, object});
    HoldOne(object);
}

bool ObjectTable::MapsByte(uintptr_t addr, const SimObject& object, uint64_t offset) const
{
    MappedAt mapped = FindMapped(addr);
    return mapped.object.get() == &object && mapped.fdOffset == offset;
}

void ObjectTable::RemoveMappings(const void* addr, size_t length)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
    uintptr_t end = PageEnd(begin, length);
    std::lock_guard<std::mutex> lock(m_mappingMutex);
    if (!m_mappings.empty()) {
        RemoveRangesLocked(begin, end);
    }
}

MappedAt ObjectTable::FindMapped(uintptr_t addr) const
{
    std::lock_guard<std::mutex> lock(m_mappingMutex);
    auto next = m_mappings.upper_bound(addr);
    if (next != m_mappings.begin()) {
        auto holding = std::prev(next);
        if (holding->second.end > addr) {
            const Range& range = holding->second;
            // For a range 0x1000-0x3000 with fdOffset 0x4000, address 0x1800 gives offset 0x4800
            // and 0x1800 bytes left in the range.
            return MappedAt{range.object, range.fdOffset + (addr - holding->first), range.end - addr};
        }
    }
    // In a gap the last value is the distance to the next range, or to the top of the address
    // space when none follows.
    return MappedAt{nullptr, 0, next != m_mappings.end() ? next->first - addr : UINTPTR_MAX - addr};
}

uint64_t ObjectTable::LiveBytes(const std::string& heap) const
{
    std::lock_guard<std::mutex> lock(m_objectMutex);
    auto it = m_liveBytes.find(heap);
    return it != m_liveBytes.end() ? it->second : 0;
}

size_t ObjectTable::ObjectCount() const
{
    std::lock_guard<std::mutex> lock(m_objectMutex);
    return m_byInode.size();
}

std::vector<ObjectRef> ObjectTable::Buffers() const
{
    std::vector<ObjectRef> buffers;
    std::lock_guard<std::mutex> lock(m_objectMutex);
    for (const auto& entry : m_byInode) {
        if (entry.second->IsBuffer()) {
            buffers.push_back(entry.second);
        }
    }
    return buffers;
}

void ObjectTable::ForgetBuffers()
{
    std::lock_guard<std::mutex> mappingLock(m_mappingMutex);
    m_mappings.clear();
    for (FdShard& shard : m_fdShards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (auto it = shard.byFd.begin(); it != shard.byFd.end();) {
            // Holder counts are left as they are. A later ReleaseOne for a dropped buffer finds no
            // matching inode entry and returns before it touches the live bytes.
            it = it->second->IsBuffer() ? shard.byFd.erase(it) : std::next(it);
        }
    }
    std::lock_guard<std::mutex> lock(m_objectMutex);
    for (auto it = m_byInode.begin(); it != m_byInode.end();) {
        it = it->second->IsBuffer() ? m_byInode.erase(it) : std::next(it);
    }
    m_liveBytes.clear();
}

}  // namespace Detail
}  // namespace DevSim
