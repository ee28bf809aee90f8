#include "camera_buffer_monitor.h"

#include <utility>

#include "monitor/monitor_registry.h"

namespace HalCamera {

// The first call constructs the monitor; threads that arrive meanwhile wait, as the language
// guarantees for a local static, and then share the same pointer.
CameraBufferMonitor* CameraBufferMonitor::Instance()
{
    // Never destroyed, as the registry it speaks for.
    static CameraBufferMonitor* instance = new CameraBufferMonitor();
    return instance;
}

CameraBufferMonitor::CameraBufferMonitor() : m_registry(*MonitorRegistry::Instance()) {}

void CameraBufferMonitor::AddMonitorGrallocHandle(const IBufferHandle& handle,
                                                  std::shared_ptr<ICameraBuffer> srcCameraBuffer, std::string requestor)
{
    m_registry.AddMonitorGrallocHandle(handle, std::move(srcCameraBuffer), std::move(requestor));
}

void CameraBufferMonitor::DelMonitorGrallocHandle(const IBufferHandle& handle, std::string requestor)
{
    m_registry.DelMonitorGrallocHandle(handle, std::move(requestor));
}

uint64_t CameraBufferMonitor::GetTotalAllocSize() const
{
    return m_registry.GetTotalAllocSize();
}

void CameraBufferMonitor::DumpMonitorLog()
{
    m_registry.DumpMonitorLog();
}

void CameraBufferMonitor::DumpMonitorSimplifyLog()
{
    m_registry.DumpMonitorSimplifyLog();
}

void CameraBufferMonitor::StartMemoryRecord(uint32_t type)
{
    m_registry.StartMemoryRecord(type);
}

void CameraBufferMonitor::StopMemoryRecord(uint32_t type)
{
    m_registry.StopMemoryRecord(type);
}

uint64_t CameraBufferMonitor::GetMemoryRecord(uint32_t type) const
{
    return m_registry.GetMemoryRecord(type);
}

}  // namespace HalCamera
