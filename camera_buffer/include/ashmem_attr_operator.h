// Per-buffer attributes that graphics consumers read: whether the content
// uses the compressed layout (kept by the graphics allocator for the buffer's
// attribute descriptor) and the colour range (a word of the buffer's attribute
// page). A buffer bound to the process-wide attribute page has no attributes
// of its own: writes that would mark it are refused, since every other buffer
// on that page would change with it. A null buffer is refused with a log
// line. Any thread; two writers of one buffer's attributes are the caller's
// to order.
#ifndef CAMERA_BUFFER_ASHMEM_ATTR_OPERATOR_H
#define CAMERA_BUFFER_ASHMEM_ATTR_OPERATOR_H

#include <cstdint>
#include <memory>

#include "camera_buffer_export.h"
#include "icamera_buffer.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT AshmemAttrOperator {
public:
    enum FbcType : uint32_t {
        FBC_TYPE_NONE = 0,  // any other value: the compressed layout
    };
    enum RangeAspect : uint32_t {
        RANGE_ASPECT_0 = 0,
        RANGE_ASPECT_1 = 1,
    };

    static void SetFbcType(std::shared_ptr<ICameraBuffer> buffer, FbcType type);
    // Other values than 0 and 1 write nothing.
    static void SetRangeAspect(std::shared_ptr<ICameraBuffer> buffer, RangeAspect range);
    // Copies the compression mode when both buffers use the compressed layout.
    static void UpdateAshmemAttr(std::shared_ptr<ICameraBuffer> dstCameraBuffer,
                                 std::shared_ptr<ICameraBuffer> srcCameraBuffer);
    static bool IsQuzoContent(std::shared_ptr<ICameraBuffer> camBuffer);
};

}  // namespace HalCamera

#endif
