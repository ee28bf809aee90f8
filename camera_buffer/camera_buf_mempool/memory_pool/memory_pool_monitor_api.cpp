// The pool monitor's dump, as the buffer monitor's public face offers it.
#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"
#include "camera_buffer_monitor_api.h"

namespace HalCamera {

void CameraBufferMonitorApi::DumpMemPoolLog(uint32_t poolIndex)
{
    MemoryPoolMonitor::Instance()->DumpMemPoolInfo(poolIndex);
}

}  // namespace HalCamera
