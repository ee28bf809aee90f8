// The connection to the secure trusted application that serves secure camera
// buffers, the platform's secure memory type and the secure boot buffer. Each
// operation is one request to the camera buffer driver's default device.
#ifndef CAMERA_BUFFER_SECURITY_OPERATOR_H
#define CAMERA_BUFFER_SECURITY_OPERATOR_H

#include <atomic>
#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

enum SecTaNotifyType : int32_t {
    SEC_TA_OPEN = 0,
    SEC_TA_CLOSE = 1,
};

class CAMERA_BUFFER_EXPORT CameraBufferSecurityOperator {
public:
    static CameraBufferSecurityOperator& Instance();

    CameraBufferSecurityOperator() = default;
    CameraBufferSecurityOperator(const CameraBufferSecurityOperator&) = delete;
    CameraBufferSecurityOperator& operator=(const CameraBufferSecurityOperator&) = delete;

    // As NotifySecTa(SEC_TA_OPEN) and NotifySecTa(SEC_TA_CLOSE).
    int32_t OpenSecTa();
    int32_t CloseSecTa();
    // 0, or ERR_CAMERA_BUFFER_INVALID_OPERATION when the driver refuses.
    int32_t NotifySecTa(SecTaNotifyType type);
    // 1 when the platform has the secure memory type 1, else 0. The first
    // answer of the driver is kept; while it cannot be asked, 0 and the next
    // call asks again.
    uint32_t GetSecMemType();
    // Secure type 0 or 1: 0, ERR_FAILED, or the driver's negative result.
    // The library does not keep or close fd.
    int32_t SetSecBootInfo(uint32_t secType, int32_t fd);
    void ReleaseSecBootInfo(uint32_t secType);

private:
    // 0 until the driver answered; then the answer + 1, never changed again.
    std::atomic<uint32_t> m_secMemTypeAnswer{0};
};

}  // namespace HalCamera

#endif
