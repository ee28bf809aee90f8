// The camera devices of the camera buffer driver: every device node is opened
// once per process and its descriptor handed out by camera device type.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_MMU_H
#define CAMERA_BUFFER_MEMORY_CAMERA_MMU_H

#include <cstdint>
#include <unordered_map>

namespace HalCamera {

class CameraMmu {
public:
    static CameraMmu* Instance();

    // -1 when the type's node did not open or the type has no device.
    int32_t GetCameraDevFd(uint32_t devType) const;
    // 0 when the type is in the device table and its device has an entry;
    // says nothing about whether the descriptor is usable.
    int32_t CheckMapIsValid(uint32_t devType) const;

    CameraMmu(const CameraMmu&) = delete;
    CameraMmu& operator=(const CameraMmu&) = delete;

private:
    CameraMmu();
    ~CameraMmu();

    void InitMmuDevice();

    std::unordered_map<uint32_t, int32_t> m_devFds;  // device index -> descriptor
};

}  // namespace HalCamera

#endif
