#include "object_table.h"

#include <unistd.h>

#include <vector>

namespace DevSim {
namespace Detail {
namespace {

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

void ObjectTable::HoldLocked(const ObjectRef& object)
{
    ++object->holders;
}

void ObjectTable::ReleaseLocked(const ObjectRef& object)
{
    if (--object->holders != 0) {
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

void ObjectTable::AttachLocked(int fd, const ObjectRef& object)
{
    ObjectRef& slot = m_byFd[fd];
    if (slot != nullptr) {
        ReleaseLocked(slot);  // that number was closed behind the seam
    }
    slot = object;
    HoldLocked(object);
}

void ObjectTable::Add(int fd, const ObjectRef& object)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_byInode[object->id] = object;
    if (object->IsBuffer()) {
        m_liveBytes[object->heap] += object->length;
    }
    AttachLocked(fd, object);
}

void ObjectTable::AddDescriptor(int fd, const ObjectRef& object)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    AttachLocked(fd, object);
}

ObjectRef ObjectTable::Find(int fd)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        auto it = m_byFd.find(fd);
        if (it != m_byFd.end()) {
            return it->second;
        }
    }
    InodeId id = IdOf(fd);
    if (!id.IsValid()) {
        return nullptr;
    }
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_byInode.find(id);
    if (it == m_byInode.end()) {
        return nullptr;
    }
    AttachLocked(fd, it->second);
    return it->second;
}

ObjectRef ObjectTable::FindByInode(const InodeId& id) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_byInode.find(id);
    return it != m_byInode.end() ? it->second : nullptr;
}

void ObjectTable::DropDescriptor(int fd)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_byFd.find(fd);
    if (it == m_byFd.end()) {
        return;
    }
    ObjectRef object = std::move(it->second);
    m_byFd.erase(it);
    ReleaseLocked(object);
}

void ObjectTable::Hold(const ObjectRef& object)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    HoldLocked(object);
}

void ObjectTable::Release(const ObjectRef& object)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    ReleaseLocked(object);
}

void ObjectTable::RemoveRangesLocked(uintptr_t begin, uintptr_t end)
{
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
            HoldLocked(range.object);
        }
        if (range.end > end) {
            it = m_mappings.emplace(end, Range{range.end, range.fdOffset + (end - start), range.object}).first;
            ++it;
            HoldLocked(range.object);
        }
        ReleaseLocked(range.object);
    }
}

void ObjectTable::AddMapping(const void* addr, size_t length, uint64_t fdOffset, const ObjectRef& object)
{
    uintptr_t begin = reinterpret_cast<uintptr_t>(addr);
    uintptr_t end = PageEnd(begin, length);
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    RemoveRangesLocked(begin, end);
    m_mappings.emplace(begin, Range{end, fdOffset, object});
    HoldLocked(object);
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
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    if (!m_mappings.empty()) {
        RemoveRangesLocked(begin, end);
    }
}

MappedAt ObjectTable::FindMapped(uintptr_t addr) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto next = m_mappings.upper_bound(addr);
    if (next != m_mappings.begin()) {
        auto holding = std::prev(next);
        if (holding->second.end > addr) {
            const Range& range = holding->second;
            return MappedAt{range.object, range.fdOffset + (addr - holding->first), range.end - addr};
        }
    }
    return MappedAt{nullptr, 0, next != m_mappings.end() ? next->first - addr : UINTPTR_MAX - addr};
}

uint64_t ObjectTable::LiveBytes(const std::string& heap) const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_liveBytes.find(heap);
    return it != m_liveBytes.end() ? it->second : 0;
}

size_t ObjectTable::ObjectCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_byInode.size();
}

std::vector<ObjectRef> ObjectTable::Buffers() const
{
    std::vector<ObjectRef> buffers;
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    for (const auto& entry : m_byInode) {
        if (entry.second->IsBuffer()) {
            buffers.push_back(entry.second);
        }
    }
    return buffers;
}

void ObjectTable::ForgetBuffers()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    for (auto it = m_byFd.begin(); it != m_byFd.end();) {
        it = it->second->IsBuffer() ? m_byFd.erase(it) : std::next(it);
    }
    for (auto it = m_byInode.begin(); it != m_byInode.end();) {
        it = it->second->IsBuffer() ? m_byInode.erase(it) : std::next(it);
    }
    m_mappings.clear();
    m_liveBytes.clear();
}

}  // namespace Detail
}  // namespace DevSim
