#include "camera_mmu.h"

#include "memory/camera_devices.h"

namespace HalCamera {

CameraMmu* CameraMmu::Instance()
{
    static CameraMmu instance;
    return &instance;
}

// Built inside this constructor, the device owner outlives this object.
CameraMmu::CameraMmu() : m_devices(*CameraDevices::Instance()) {}

void CameraMmu::DestroyZEVAModel()
{
    m_devices.DestroyZEVAModel();
}

}  // namespace HalCamera
