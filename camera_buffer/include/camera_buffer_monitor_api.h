// The buffer monitor as the rest of the HAL sees it: its dumps to the log,
// the bytes it accounts and how many records it holds.
#ifndef CAMERA_BUFFER_MONITOR_API_H
#define CAMERA_BUFFER_MONITOR_API_H

#include <cstddef>
#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

struct MonitorLiveRecords {
    size_t buffers = 0;  // live buffers
    size_t leaked = 0;   // buffers that died holding resources
    size_t splitSets = 0;
    size_t handles = 0;
    size_t ispAllocs = 0;

    size_t Total() const { return buffers + leaked + splitSets + handles + ispAllocs; }
};

class CAMERA_BUFFER_EXPORT CameraBufferMonitorApi {
public:
    // Every table of the monitor, to the library's log.
    static void DumpMonitorLog();
    // The per-kind totals only.
    static void DumpMonitorSimplifyLog();
    // The parts allocated from one memory pool, with the pool's size.
    static void DumpMemPoolLog(uint32_t poolIndex);
    static uint64_t GetTotalAllocSize();
    static MonitorLiveRecords GetLiveRecords();
};

}  // namespace HalCamera

#endif
