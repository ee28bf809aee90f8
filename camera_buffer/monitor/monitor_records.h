// The records the buffer monitor keeps for buffers and graphics handles.
#ifndef CAMERA_BUFFER_MONITOR_MONITOR_RECORDS_H
#define CAMERA_BUFFER_MONITOR_MONITOR_RECORDS_H

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/record_shards.h"

namespace HalCamera {

class Buffer;
class ICameraBuffer;

constexpr const char* SOURCE_OWN_BUF = "OwnBuf";
constexpr const char* SOURCE_CLONE_GRALLOC_HND = "CloneGrallocHnd";
constexpr const char* SOURCE_CLONE_CAMERA_BUF = "CloneCameraBuf";
constexpr const char* SOURCE_MEMORY_POOL_BUF = "MemoryPoolBuf";

struct MonitorBufferInfo {
    const ICameraBuffer* srcCameraBuffer = nullptr;  // compared and printed only
    std::string sourceBufferType;
    std::string requestor;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t format = 0;
    uint64_t usage = 0;
    int32_t fd = -1;
    bool productFd = false;
    std::unordered_map<uint32_t, uint64_t> iovaMap;
    bool productIova = false;
    uint64_t apva = 0;
    bool productApva = false;
    uint64_t apvaCountedSize = 0;  // what the CPU mapping added to the total
    uint64_t phyAddr = 0;
    bool leak = false;
    uint64_t size = 0;
    uint64_t offset = 0;
    time_t createTime = 0;
    time_t dumpTime = 0;
    uint32_t elapsedAllocFd = 0;
    uint32_t elapsedMapApva = 0;
    uint32_t elapsedMapIova = 0;
};

// One shard of the buffer records.
struct BufferRecords {
    std::unordered_map<const Buffer*, MonitorBufferInfo> records;
    // Records of buffers that died holding resources. They leave the live map
    // because the dead buffer's address may be reused by a new buffer.
    std::vector<std::pair<const Buffer*, MonitorBufferInfo>> leaked;
};
using BufferRecordShards = RecordShards<BufferRecords>;

struct GrallocHandleInfo {
    const ICameraBuffer* srcCameraBuffer = nullptr;
    std::string sourceHandleType;
    std::string requestor;
    time_t createTime = 0;
    time_t dumpTime = 0;
};

struct MemoryRecord {
    uint64_t startSize = 0;
    uint64_t stopSize = 0;
};

// How many records of each kind the monitor holds.
struct MonitorRecordCounts {
    size_t buffers = 0;  // live buffer records
    size_t leaked = 0;   // records of buffers that died holding resources
    size_t splitSets = 0;
    size_t handles = 0;
    size_t ispAllocs = 0;
};

}  // namespace HalCamera

#endif
