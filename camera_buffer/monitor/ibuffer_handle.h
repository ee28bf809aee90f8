// A graphics buffer handle made from a camera buffer. The monitor keys its
// handle records by the handle object's address.
#ifndef CAMERA_BUFFER_MONITOR_IBUFFER_HANDLE_H
#define CAMERA_BUFFER_MONITOR_IBUFFER_HANDLE_H

#include <cstdint>

namespace HalCamera {

class IBufferHandle {
public:
    virtual ~IBufferHandle() = default;
    // The layout version of the handle's record; 0 for a handle without one.
    virtual uint32_t GetHandleVersion() const { return 0; }
};

}  // namespace HalCamera

#endif
