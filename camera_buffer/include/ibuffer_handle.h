// A graphics buffer handle made from a camera buffer. The monitor keys its
// handle records by the handle object's address, so one object is one record
// (CameraBufferMonitor::AddMonitorGrallocHandle).
#ifndef IBUFFER_HANDLE_H
#define IBUFFER_HANDLE_H

#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT IBufferHandle {
public:
    virtual ~IBufferHandle() = default;
    // The layout version of the handle's record; 0 for a handle without one.
    virtual uint32_t GetHandleVersion() const { return 0; }
};

}  // namespace HalCamera

#endif
