// Writes a camera buffer as one flat record: its geometry, then its bytes.
// Reading a record back is not supported.
#ifndef CAMERA_BUFFER_ADAPTER_CAMERA_BUFFER_SERIALIZER_HAL_H
#define CAMERA_BUFFER_ADAPTER_CAMERA_BUFFER_SERIALIZER_HAL_H

#include <memory>

#include "icamera_buffer.h"
#include "zk_serializer.h"

namespace HalCamera {

class CameraBufferSerializerHal : public zk::ISerializer {
public:
    static constexpr uint64_t HEADER_SIZE = 28;

    // Does not keep the buffer alive: once it is gone, Serialize fails.
    explicit CameraBufferSerializerHal(std::weak_ptr<ICameraBuffer> cameraBuffer);

    void GetSerializeSize(uint64_t& size) const override;
    int32_t Serialize(zk::SerializeInfo& info) const override;
    int32_t Deserialize(zk::DeserializeInfo& info) override;

private:
    std::weak_ptr<ICameraBuffer> m_cameraBuffer;
};

}  // namespace HalCamera

#endif
