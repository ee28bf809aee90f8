// A graphics buffer handle made from a camera buffer. The monitor keys its
// handle records by the handle object's address.
#ifndef CAMERA_BUFFER_MONITOR_IBUFFER_HANDLE_H
#define CAMERA_BUFFER_MONITOR_IBUFFER_HANDLE_H

namespace HalCamera {

class IBufferHandle {
public:
    virtual ~IBufferHandle() = default;
};

}  // namespace HalCamera

#endif
