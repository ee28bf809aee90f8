// The member of the library's camera device owner that other HAL modules
// call: retiring the AI client's model manager.
#ifndef CAMERA_MMU_H
#define CAMERA_MMU_H

#include "camera_buffer_export.h"

namespace HalCamera {

class CameraDevices;

class CameraMmu {
public:
    // The process-wide owner of the camera device nodes, created on first
    // use (which opens every node once, for the life of the process); never null.
    CAMERA_BUFFER_EXPORT static CameraMmu* Instance();
    // Destroys the AI client's model manager, if there is one; the next NPU
    // mapping creates a new one. Serialised with every NPU mapping of the
    // process (one lock); NPU addresses already handed out stay valid only
    // as long as the manager that made them.
    CAMERA_BUFFER_EXPORT void DestroyZEVAModel();

    CameraMmu(const CameraMmu&) = delete;
    CameraMmu& operator=(const CameraMmu&) = delete;

private:
    CameraMmu();
    ~CameraMmu() = default;

    CameraDevices& m_devices;
};

}  // namespace HalCamera

#endif
