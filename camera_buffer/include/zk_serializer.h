// The serialization interface shared with other camera HAL libraries.
#ifndef ZK_SERIALIZER_H
#define ZK_SERIALIZER_H

#include <cstdint>

#include "camera_buffer_export.h"

namespace zk {

struct SerializeInfo {
    uint8_t* buffer;
    uint64_t size;   // capacity of buffer
    uint64_t index;  // where the next field is written
};

struct DeserializeInfo {
    const uint8_t* buffer;
    uint64_t size;
    uint64_t index;
};

class CAMERA_BUFFER_EXPORT ISerializer {
public:
    virtual ~ISerializer() = default;
    // Adds this object's record size to size.
    virtual void GetSerializeSize(uint64_t& size) const = 0;
    virtual int32_t Serialize(SerializeInfo& info) const = 0;
    virtual int32_t Deserialize(DeserializeInfo& info) = 0;
};

}  // namespace zk

#endif
