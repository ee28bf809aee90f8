// The graphics handle of one camera buffer: a 288-byte handle record that
// describes the buffer's memory, geometry, format, usage, attribute
// descriptor and compressed layout, registered with the monitor while it lives.
#ifndef CAMERA_BUFFER_ADAPTER_GRALLOC_HANDLE_H
#define CAMERA_BUFFER_ADAPTER_GRALLOC_HANDLE_H

#include <memory>
#include <string>

#include "ibuffer_handle.h"
#include "icamera_buffer.h"
#include "log/handle_record.h"

namespace HalCamera {

class GrallocHandle : public IBufferHandle {
public:
    static constexpr uint32_t HANDLE_VERSION = 0x6131415;

    // Fills the record from the buffer; without a buffer, or when the record
    // cannot be allocated, the handle stays empty and is not registered.
    GrallocHandle(std::shared_ptr<ICameraBuffer> cameraBuffer, const std::string& requestor);
    ~GrallocHandle() override;
    GrallocHandle(const GrallocHandle&) = delete;
    GrallocHandle& operator=(const GrallocHandle&) = delete;

    uint32_t GetHandleVersion() const override { return HANDLE_VERSION; }
    // nullptr for an empty handle. Valid as long as this object.
    BufferHandle* Handle() const { return (m_record != nullptr) ? m_record->Handle() : nullptr; }

private:
    void Fill(ICameraBuffer& cameraBuffer);

    std::unique_ptr<HandleRecord> m_record;
    std::string m_requestor;
};

}  // namespace HalCamera

#endif
