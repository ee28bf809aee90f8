// A camera buffer as a platform graphics buffer handle, without a copy: the
// handle describes the buffer's memory. It is made on the first conversion
// and kept with the buffer.
#ifndef CAMERA_BUFFER_CAMERA_HANDLE_ADAPTER_H
#define CAMERA_BUFFER_CAMERA_HANDLE_ADAPTER_H

#include <memory>
#include <string>

#include "camera_buffer_export.h"
#include "icamera_buffer.h"

// The platform's graphics handle record; its host stand-in is installed
// beside this header as buffer_handle.h.
struct BufferHandle;

namespace HalCamera {

class CAMERA_BUFFER_EXPORT CameraHandleAdapter {
public:
    // The buffer's handle, valid while the buffer lives; nullptr for no
    // buffer, a buffer this library did not make, or a handle that could not
    // be made. The requestor of the first conversion is recorded with it.
    // The buffer owns the handle and the descriptors in it (its GetSharedFd
    // and GetShareAttrFd, not copies): never free or close them. Any thread.
    static BufferHandle* ConvertHandleFromHalBuffer(std::shared_ptr<ICameraBuffer> cameraBuffer, std::string requestor);
};

}  // namespace HalCamera

#endif
