// The members of the library's buffer monitor that other HAL modules call:
// its graphics-handle records, the bytes it accounts, its dumps to the log and
// the memory records.
#ifndef CAMERA_BUFFER_MONITOR_H
#define CAMERA_BUFFER_MONITOR_H

#include <cstdint>
#include <memory>
#include <string>

#include "camera_buffer_export.h"
#include "ibuffer_handle.h"
#include "icamera_buffer.h"

namespace HalCamera {

class MonitorRegistry;

// Every member may be called from any thread; each table has its own lock.
class CameraBufferMonitor {
public:
    // The process-wide monitor, created on first use; never null.
    CAMERA_BUFFER_EXPORT static CameraBufferMonitor* Instance();

    // Records a graphics handle made from srcCameraBuffer, keyed by the
    // handle object's address; a null source or a handle already recorded
    // logs an error and records nothing.
    CAMERA_BUFFER_EXPORT void AddMonitorGrallocHandle(const IBufferHandle& handle,
                                                      std::shared_ptr<ICameraBuffer> srcCameraBuffer,
                                                      std::string requestor);
    // Logs an error for a handle not recorded.
    CAMERA_BUFFER_EXPORT void DelMonitorGrallocHandle(const IBufferHandle& handle, std::string requestor);
    // Bytes of every live buffer the library allocated.
    CAMERA_BUFFER_EXPORT uint64_t GetTotalAllocSize() const;

    // Every table, to the library's log.
    CAMERA_BUFFER_EXPORT void DumpMonitorLog();
    // The per-kind totals only.
    CAMERA_BUFFER_EXPORT void DumpMonitorSimplifyLog();

    // Two record slots, type 0 and 1 (a higher type is ignored and reads 0):
    // the growth of GetTotalAllocSize() from a start to the last stop, 0 when
    // it shrank or no stop came yet.
    CAMERA_BUFFER_EXPORT void StartMemoryRecord(uint32_t type);
    CAMERA_BUFFER_EXPORT void StopMemoryRecord(uint32_t type);
    CAMERA_BUFFER_EXPORT uint64_t GetMemoryRecord(uint32_t type) const;

    CameraBufferMonitor(const CameraBufferMonitor&) = delete;
    CameraBufferMonitor& operator=(const CameraBufferMonitor&) = delete;

private:
    CameraBufferMonitor();
    ~CameraBufferMonitor() = default;

    MonitorRegistry& m_registry;
};

}  // namespace HalCamera

#endif
