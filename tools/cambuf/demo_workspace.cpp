/*
 * Builds a throw-away device root and HAL repository, then points the shared path settings at them
 * while the object lives. The old paths are saved before the switch and restored before the
 * scratch directory member is destroyed.
 */
#include "demo_workspace.h"

#include "device_path.h"
#include "hal_repository_path.h"

namespace Cambuf {

DemoWorkspace::DemoWorkspace()
{
    // Stops at the first failure, and then neither path is changed or restored.
    m_ready = m_scratch.IsReady() &&
              m_scratch.WriteFile("hal/system/QORTBufferConfig.json",
                                  "{\"MaxIonAllocBuffSize\": \"0x20000000\", \"CmaBufferSupport\": 1}\n") &&
              m_scratch.WriteFile("device/proc/device-tree/vorn,boardname", "host-simulator\n") &&
              m_scratch.MakeDirectory("device/data/vendor/camera");
    if (m_ready) {
        m_savedRepository = GetHalRepositoryPath();
        m_savedDeviceRoot = DevicePathHost::GetDeviceRoot();
        HalPathHost::SetHalRepositoryPath(m_scratch.Path() + "/hal");
        DevicePathHost::SetDeviceRoot(m_scratch.Path() + "/device");
    }
}

DemoWorkspace::~DemoWorkspace()
{
    if (m_ready) {
        HalPathHost::SetHalRepositoryPath(m_savedRepository);
        DevicePathHost::SetDeviceRoot(m_savedDeviceRoot);
    }
}

}  // namespace Cambuf
