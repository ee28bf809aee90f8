// One request to the camera buffer driver: the record of a command, zero but
// for what its sender fills in, and the one way it reaches the driver.
#ifndef CAMERA_BUFFER_MEMORY_DRIVER_REQUEST_H
#define CAMERA_BUFFER_MEMORY_DRIVER_REQUEST_H

#include <cstdint>

#include "log/osa.h"
#include "memory/cam_buf_ioctl.h"

namespace HalCamera {

struct DriverRequest {
    // share_fd stays 0 for a command on no descriptor, as the driver has
    // always been sent.
    explicit DriverRequest(cam_buf_cmd_type type, int32_t shareFd = 0)
    {
        record.type = type;
        record.share_fd = shareFd;
    }

    // The driver's answer: negative when it refused; the record holds its outputs.
    int Send(int32_t cameraFd) { return Os::Osa::Ioctl(cameraFd, CAM_BUF_IOCTL, &record); }

    cam_buf_ioctl_data record{};
};

}  // namespace HalCamera

#endif
