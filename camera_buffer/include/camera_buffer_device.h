// The camera device types that name where a buffer has a device address
// (ICameraBuffer::GetIova, SetSpecialIova), and the camera buffer driver's
// device node behind each: "/dev/cam_buf" for index 0, "/dev/cam_buf<index>"
// for the others.
#ifndef CAMERA_BUFFER_DEVICE_H
#define CAMERA_BUFFER_DEVICE_H

#include <cstdint>

namespace HalCamera {

enum CameraDeviceType : uint32_t {
    // The default device: its mapping size is the buffer's GetIovaSize(), every
    // driver request other than a map goes to it, and a map on a device whose
    // node is unusable falls back to it.
    CAMERA_DEVICE_DEFAULT = 256,
    // An address entered from outside (SetSpecialIova, InputBufInfo::iova); never mapped by the library.
    CAMERA_DEVICE_SPECIAL_IOVA = 257,
    // The numbered devices, index 2 to 13.
    CAMERA_DEVICE_2 = 258,
    CAMERA_DEVICE_3 = 259,
    CAMERA_DEVICE_4 = 260,
    CAMERA_DEVICE_5 = 261,
    CAMERA_DEVICE_6 = 262,
    CAMERA_DEVICE_7 = 263,
    CAMERA_DEVICE_8 = 264,
    CAMERA_DEVICE_9 = 265,
    CAMERA_DEVICE_10 = 266,
    CAMERA_DEVICE_11 = 267,
    CAMERA_DEVICE_12 = 268,
    CAMERA_DEVICE_13 = 269,
    // In the type range but no device node of its own: a mapping for it is made
    // on the default device and entered under 270, with an error line naming
    // the type ("find device type(270) failed!") at the map and at the unmap.
    // It is a mapping of its own: a later request for 256 maps the buffer
    // again, and the release unmaps each once.
    CAMERA_DEVICE_NONE = 270,
    // The NPU addresses of a buffer mapped for an AI model (usage AI map bits):
    // its core address (the CPU address when the configuration sets
    // "AiCoreUseApVa") and its architecture address. Both share device index 15.
    CAMERA_DEVICE_NPU_CORE = 271,
    CAMERA_DEVICE_NPU_ARCH = 272,
};

constexpr uint32_t CAMERA_DEVICE_TYPE_FIRST = CAMERA_DEVICE_DEFAULT;
constexpr uint32_t CAMERA_DEVICE_TYPE_LAST = CAMERA_DEVICE_NPU_ARCH;
constexpr int32_t NO_CAMERA_DEVICE_INDEX = -1;

// The device index of a type (the number of its driver node): type - 256 for
// 256 to 269, 15 for 271 and 272, NO_CAMERA_DEVICE_INDEX for 270 and for any
// number outside 256 to 272.
constexpr int32_t CameraDeviceIndex(uint32_t devType)
{
    if (devType == CAMERA_DEVICE_NPU_CORE || devType == CAMERA_DEVICE_NPU_ARCH) {
        return 15;
    }
    if (devType < CAMERA_DEVICE_DEFAULT || devType > CAMERA_DEVICE_13) {
        return NO_CAMERA_DEVICE_INDEX;
    }
    return static_cast<int32_t>(devType - CAMERA_DEVICE_DEFAULT);
}

}  // namespace HalCamera

#endif
