// An import through the front door over a duplicate of another buffer's
// descriptor. The import leaves its descriptor with the caller, so the
// returned reference closes the duplicate once the import is gone.
#ifndef CAMBUF_TESTS_OWNED_IMPORT_H
#define CAMBUF_TESTS_OWNED_IMPORT_H

#include <cstdint>
#include <memory>
#include <string>

#include "camera_buffer_operator.h"
#include "log/osa.h"

namespace CambufTest {

inline std::shared_ptr<HalCamera::ICameraBuffer> ImportOwnDescriptor(int32_t sourceFd, uint32_t size,
                                                                     const std::string& requestor)
{
    int32_t fd = HalCamera::Os::Osa::Dup(sourceFd);
    if (fd < 0) {
        return nullptr;
    }
    std::shared_ptr<HalCamera::ICameraBuffer> imported =
        HalCamera::CameraBufferOperator::AllocCamBufferByFd(fd, size, requestor);
    if (imported == nullptr) {
        HalCamera::Os::Osa::Close(fd);
        return nullptr;
    }
    HalCamera::ICameraBuffer* raw = imported.get();
    return std::shared_ptr<HalCamera::ICameraBuffer>(raw, [imported, fd](HalCamera::ICameraBuffer*) mutable {
        imported.reset();
        HalCamera::Os::Osa::Close(fd);
    });
}

}  // namespace CambufTest

#endif
