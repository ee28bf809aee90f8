// Every object the simulator stands in for, a device node or a DMA-buf, with
// the descriptors and mappings that hold it. An object is forgotten when the
// last of them is gone, as the kernel frees a file.
//
// Requests find their object by descriptor number, without a system call. A
// descriptor that reached the process past the seam (a dup behind it, one
// passed over a socket) is found by its inode on first use and known by its
// number from then on. Descriptors the simulator made must be closed through
// the seam: a number closed behind it and reused would still name the object.
//
// Process-wide: node descriptors outlive a Simulator (the library keeps them
// for the process life); buffers are dropped when a Simulator resets.
//
// Threads making requests at once must not wait on the simulator more than
// on the kernel: descriptors live in shards by number, objects in shards by
// inode, mappings have a reader-writer lock, and an object's holders are counted without a
// lock. Lock order: mappings, then one descriptor shard, then object shards
// in index order.
#ifndef PLATFORM_DEVSIM_OBJECT_TABLE_H
#define PLATFORM_DEVSIM_OBJECT_TABLE_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device_view.h"
#include "devsim/simulator.h"
#include "node_table.h"

namespace DevSim {
namespace Detail {

// What a DMA-buf carries beside its memory; guarded by its mutex.
struct BufferRecord {
    std::mutex mutex;
    uint64_t syncCount = 0;
    uint64_t lastSyncFlags = 0;
    uint64_t localSyncCount = 0;
    uint64_t physAddr = 0;  // given by the camera driver on first request
    std::string name;       // DMA_BUF_SET_NAME
};

struct SimObject {
    InodeId id;
    NodeAddr node;  // kind kNone: a DMA-buf
    std::string heap;
    uint64_t length = 0;
    BufferRecord state;
    std::atomic<uint64_t> holders{0};
    // What the device sees, when the buffer was made with the device's
    // coherence; set before the object is published and never changed.
    std::unique_ptr<DeviceView> view;

    bool IsBuffer() const { return node.kind == NodeAddr::kNone; }
    // [offset, offset + count) lies inside the object.
    bool Holds(uint64_t offset, uint64_t count) const { return offset <= length && count <= length - offset; }
};
using ObjectRef = std::shared_ptr<SimObject>;

// Where an address falls among the CPU mappings made through the seam.
struct MappedAt {
    ObjectRef object;       // null when no such mapping holds the address
    uint64_t fdOffset = 0;  // the address's byte inside the object
    uint64_t extent = 0;    // bytes from the address to the end of its mapping, or to the next mapping
};

class ObjectTable {
public:
    static ObjectTable& Get();

    // A new object, held by its first descriptor fd.
    void Add(int fd, const ObjectRef& object);
    // Another descriptor of a known object (a dup through the seam).
    void AddDescriptor(int fd, const ObjectRef& object);
    // The object behind fd; null for a descriptor of anything else.
    ObjectRef Find(int fd);
    // The same, for a caller that has read fd's inode already.
    ObjectRef Find(int fd, const InodeId& id);
    ObjectRef FindByInode(const InodeId& id) const;
    // For inspection: by inode, so any descriptor of the object names it,
    // whether it reached the seam or not. Null for anything else.
    ObjectRef FindByDescriptorInode(int fd) const;
    ObjectRef FindBufferByDescriptorInode(int fd) const;
    // fd is being closed.
    void DropDescriptor(int fd);

    // A holder that is neither descriptor nor CPU mapping (the driver's
    // reference of a device mapping).
    void Hold(const ObjectRef& object);
    void Release(const ObjectRef& object);

    // [addr, addr + length) now maps object from its byte fdOffset on; the
    // range may replace others.
    void AddMapping(const void* addr, size_t length, uint64_t fdOffset, const ObjectRef& object);
    // Whether addr is where this process maps byte offset of object.
    bool MapsByte(uintptr_t addr, const SimObject& object, uint64_t offset) const;
    // The range is no longer mapped, whatever mapped it.
    void RemoveMappings(const void* addr, size_t length);
    MappedAt FindMapped(uintptr_t addr) const;

    uint64_t LiveBytes(const std::string& heap) const;
    size_t ObjectCount() const;
    std::vector<ObjectRef> Buffers() const;  // by inode
    // Forgets every DMA-buf, its descriptors and mappings; nodes stay.
    void ForgetBuffers();

private:
    struct Range {
        uintptr_t end;
        uint64_t fdOffset;  // of the range's first byte
        ObjectRef object;
    };

    struct alignas(64) FdShard {
        std::mutex mutex;
        std::unordered_map<int, ObjectRef> byFd;
    };
    static constexpr size_t FD_SHARDS = 16;

    struct alignas(64) ObjectShard {
        mutable std::mutex mutex;
        std::map<InodeId, ObjectRef> byInode;
        std::unordered_map<std::string, uint64_t> liveBytes;  // of this shard's buffers, by heap
    };
    static constexpr size_t OBJECT_SHARDS = 16;

    FdShard& ShardOf(int fd) { return m_fdShards[static_cast<unsigned>(fd) % FD_SHARDS]; }
    ObjectShard& ShardOf(const InodeId& id) { return m_objectShards[id.ino % OBJECT_SHARDS]; }
    const ObjectShard& ShardOf(const InodeId& id) const { return m_objectShards[id.ino % OBJECT_SHARDS]; }
    static void HoldOne(const ObjectRef& object);
    // The last holder gone, the object is forgotten. Takes its object shard.
    void ReleaseOne(const ObjectRef& object);
    // fd names object, which the caller has already held once for it.
    void Attach(int fd, const ObjectRef& object);
    ObjectRef FindNumber(int fd);
    // A descriptor first seen here, found by its inode id.
    ObjectRef Adopt(int fd, const InodeId& id);
    // The caller holds m_mappingMutex.
    void RemoveRangesLocked(uintptr_t begin, uintptr_t end);

    // Every range sync looks a mapping up; only map and unmap change them.
    mutable std::shared_mutex m_mappingMutex;
    std::map<uintptr_t, Range> m_mappings;  // by start address
    std::array<FdShard, FD_SHARDS> m_fdShards;
    std::array<ObjectShard, OBJECT_SHARDS> m_objectShards;
};

}  // namespace Detail
}  // namespace DevSim

#endif
