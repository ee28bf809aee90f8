// The process-wide registry of live camera buffers, graphics handles and ISP
// pool allocations, with its dumps, time check and memory snapshots.
// The exported CameraBufferMonitor hands its calls to this one instance.
#ifndef CAMERA_BUFFER_MONITOR_MONITOR_REGISTRY_H
#define CAMERA_BUFFER_MONITOR_MONITOR_REGISTRY_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ibuffer_handle.h"
#include "log/ffrt_mutex.h"
#include "monitor/monitor_records.h"

namespace HalCamera {

class Buffer;
class ImageProperty;
class Usage;
class ICameraBuffer;

class MonitorRegistry {
public:
    static MonitorRegistry* Instance();

    // Registry (one add entry per buffer, by where its memory comes from).
    bool IsAlreadyRecord(const Buffer& buffer);
    void AddMonitorCameraBuffer(const Buffer& buffer, const ImageProperty& property, const Usage& usage);
    void AddMonitorImportCameraBuffer(const Buffer& buffer, const ImageProperty& property, const Usage& usage);
    void AddMonitorSplitCameraBuffer(const Buffer& buffer, const ImageProperty& property, const Usage& usage);
    void AddMonitorMemoryPoolCameraBuffer(const Buffer& buffer, const ImageProperty& property, const Usage& usage);
    void AddMonitorOwnAllocBufferImageAttr(const Buffer& buffer, const ImageProperty& property);
    void AddMonitorFd(const Buffer& buffer);
    void AddMonitorApva(const Buffer& buffer);
    void AddMonitorIova(const Buffer& buffer, uint32_t deviceId);
    void AddMonitorPhyAddr(const Buffer& buffer);
    void DelMonitorFd(const Buffer& buffer);
    void DelMonitorApva(const Buffer& buffer);
    void DelMonitorIova(const Buffer& buffer);
    void DelMonitorCameraBuffer(const Buffer& buffer);
    bool CheckHandelMemLeak(const Buffer& buffer, bool productFd, bool productIova, bool productApva) const;
    void RemoveOneSplitSetRecord(const std::shared_ptr<ICameraBuffer>& source);
    void RemoveOneSplitRecord(const Buffer& buffer, const std::shared_ptr<ICameraBuffer>& source);
    void AddMonitorGrallocHandle(const IBufferHandle& handle, std::shared_ptr<ICameraBuffer> srcCameraBuffer,
                                 std::string requestor);
    void DelMonitorGrallocHandle(const IBufferHandle& handle, std::string requestor);
    void AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size);
    void DelMonitorIspAlloc(uint32_t poolIndex);
    uint64_t GetTotalAllocSize() const;

    // Reports and checks.
    void DumpMonitorLog();
    void DumpMonitorSimplifyLog();
    void DumpMemInfoLog() const;
    void DumpIspKernelMemInfoLog() const;
    void DumpCameraBufferLog();
    void DumpGrallocHndLog();
    void DumpTimeOutRec() const;
    // Stores the duration of a kernel request; ERR_CAMERA_BUFFER_TIMEOUT when it exceeds the limit.
    int32_t CheckTime(std::string funcName, uint32_t elapsedUs, const Buffer& buffer);
    // The same for a stopwatch reading; a request the clock could not time is not checked.
    int32_t CheckTime(std::string funcName, std::optional<uint32_t> elapsedUs, const Buffer& buffer);
    bool IsFPGA();
    void StartMemoryRecord(uint32_t type);
    void StopMemoryRecord(uint32_t type);
    uint64_t GetMemoryRecord(uint32_t type) const;

    // Diagnostics for the host and its tests.
    std::optional<MonitorBufferInfo> FindBufferRecord(const Buffer& buffer) const;
    std::vector<MonitorBufferInfo> GetLeakedRecords() const;
    std::vector<std::string> GetTimeoutRecords() const;
    MonitorRecordCounts GetRecordCounts() const;

    MonitorRegistry(const MonitorRegistry&) = delete;
    MonitorRegistry& operator=(const MonitorRegistry&) = delete;

private:
    using GroupKey = std::tuple<uint64_t, uint32_t, std::string, std::string>;

    MonitorRegistry();
    ~MonitorRegistry() = default;

    void AddMonitorBufferInfo(const Buffer& buffer, const ImageProperty& property, const Usage& usage,
                              const char* sourceBufferType);
    static MonitorBufferInfo MakeBufferInfo(const Buffer& buffer, const ImageProperty& property, const Usage& usage,
                                            const char* sourceBufferType);
    static void LogAlreadyRecorded(const Buffer& buffer);
    void RunBacktraceTrigger(const Buffer& buffer) const;
    // The requestor name of a split source, empty for none. A virtual call:
    // made before the monitor's locks are taken.
    static std::string SourceRequestor(const std::shared_ptr<ICameraBuffer>& source);
    void RemoveSplitRecord(const Buffer& buffer, const ICameraBuffer* source, const std::string& sourceRequestor);
    void DumpCameraBufferRow(const Buffer* buffer, const MonitorBufferInfo& info) const;
    // The caller holds the shard's mutex.
    static MonitorBufferInfo* FindLocked(BufferRecordShards::Shard& shard, const Buffer& buffer);
    template <typename Key, typename Records, typename KeyFn>
    static void GroupInfos(const Records& records, KeyFn keyOf, std::map<Key, uint32_t>& groups)
    {
        for (const auto& entry : records) {
            ++groups[keyOf(entry.second)];
        }
    }
    // The caller holds every shard.
    template <typename Key, typename KeyFn>
    std::map<Key, uint32_t> GroupAllInfos(KeyFn keyOf) const
    {
        std::map<Key, uint32_t> groups;
        m_bufferRecords.ForEachShard([&](const BufferRecordShards::Shard& shard) {
            GroupInfos(shard.records, keyOf, groups);
            GroupInfos(shard.leaked, keyOf, groups);
        });
        return groups;
    }

    const uint8_t m_kbShift = 10;
    const uint32_t m_timeoutThresholdUs[2] = {30000000, 300000000};  // normal board, FPGA board
    BufferRecordShards m_bufferRecords;
    mutable FfrtMutex m_splitMutex;
    std::unordered_map<const ICameraBuffer*, std::unordered_set<const Buffer*>> m_splitRecordMap;
    mutable FfrtMutex m_grallocMutex;
    std::unordered_map<const IBufferHandle*, GrallocHandleInfo> m_grallocHandleMap;
    mutable FfrtMutex m_ispMutex;
    std::unordered_map<uint32_t, uint64_t> m_ispAllocMap;
    mutable FfrtMutex m_timeoutMutex;
    std::list<std::string> m_timeoutRecords;
    std::atomic<uint64_t> m_totalAllocSize{0};
    mutable FfrtMutex m_memoryRecordMutex;
    MemoryRecord m_memoryRecords[2];
    std::atomic<bool> m_isFpga{false};
    std::atomic<bool> m_fpgaChecked{false};
    bool m_backtraceEnabled = false;
};

}  // namespace HalCamera

#endif
