/*
 * Stores and reads image attributes of a buffer, namely compression and colour range, that live in
 * its shared attribute page. The compression values travel through the buffer's graphics handle as
 * gralloc keys, while the colour range is a word written straight into the mapped page. The
 * setters first ask PageWriteOf whether the value may be written, because a page shared by the
 * whole process must not take the value of one buffer. Reading the compression state needs no such
 * check.
 */
#include "ashmem_attr_operator.h"

#include <sys/stat.h>

#include "ashmem_attr.h"
#include "camera_handle_adapter.h"
#include "gralloc_priv_itf.h"
#include "log/hal_log.h"
#include "log/osa.h"
#include "memory/camera_buf_heap.h"
#include "usage.h"

HAL_LOG_TAG("Ashmemattroperatorohos");

namespace HalCamera {
namespace {

constexpr unsigned int KEY_QUZO_MODE = 2049;
constexpr unsigned int KEY_COMPRESSION = 11;
constexpr int QUZO_MODE_COMPRESSED = 6;
constexpr int QUZO_MODE_NONE = 0;
constexpr int COMPRESSION_QUZO = 2;
constexpr int COMPRESSION_NONE = 1;
constexpr size_t RANGE_ASPECT_OFFSET = 572;

bool UsesCompressedLayout(const ICameraBuffer& buffer)
{
    return (buffer.GetUsage() & UsageBit::QUZO_CONTENT) != 0;
}

bool SameFile(int32_t first, int32_t second)
{
    // Different descriptor numbers can refer to one file, so device and inode are compared instead
    // of the numbers. A negative descriptor or a failed Fstat counts as a different file, which
    // makes OnProcessWidePage answer false.
    struct stat a {};
    struct stat b {};
    return first >= 0 && second >= 0 && Os::Osa::Fstat(first, &a) == 0 && Os::Osa::Fstat(second, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Splits, clones, imports and pool items fall back to the one page of the process.
bool OnProcessWidePage(const ICameraBuffer& buffer)
{
    int32_t fd = buffer.GetShareAttrFd();  // first: it may make the process-wide page
    return SameFile(fd, CameraBufHeap::Instance().CurrentShareAttrFd());
}

// An own allocation gets its page on first need; until then it holds the defaults.
bool AwaitsOwnPage(const ICameraBuffer& buffer)
{
    // A buffer that is not an AshmemAttr gives false here and is judged by the page comparison
    // alone.
    const auto* attr = dynamic_cast<const AshmemAttr*>(&buffer);
    return attr != nullptr && attr->AwaitsOwnPage();
}

// The setters go on only for WRITE. Both other results end them quietly, and since they return
// void, a caller learns of a refusal only from the log.
enum class PageWrite {
    WRITE,
    ALREADY_THERE,  // the value is the default and the buffer's attributes hold it
    REFUSED,        // it would mark every buffer of the process-wide page
};

// Whether a per-buffer value is written; a refusal is logged here.
PageWrite PageWriteOf(const ICameraBuffer& buffer, bool isDefault, const char* what)
{
    // This test stands before the page comparison because the comparison asks for the page's
    // descriptor, which may bring a page into being. A default value needs no page.
    if (isDefault && AwaitsOwnPage(buffer)) {
        return PageWrite::ALREADY_THERE;
    }
    // On a page of its own even a default is written, as it may have to replace an earlier value:
    // a buffer set to compressed and then to FBC_TYPE_NONE needs mode 0 written over mode 6.
    if (!OnProcessWidePage(buffer)) {
        return PageWrite::WRITE;
    }
    if (isDefault) {
        return PageWrite::ALREADY_THERE;
    }
    CAM_LOGE(
        "PageWriteOf<30>: [%{public}s]%{public}s refused: the buffer shares the process-wide attribute page, "
        "requestor(%{public}s)",
        LOG_MODULE_CBA, what, buffer.GetRequestorName().c_str());
    return PageWrite::REFUSED;
}

}  // namespace

void AshmemAttrOperator::SetFbcType(std::shared_ptr<ICameraBuffer> buf, FbcType type)
{
    CAM_CHECK_RETURN("SetFbcType<18>", buf == nullptr);
    bool compressed = type != FBC_TYPE_NONE;
    if (PageWriteOf(*buf, !compressed, "compression type") != PageWrite::WRITE) {
        return;
    }
    BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(buf, "SetFbcType");
    CAM_CHECK_RETURN("SetFbcType<20>", handle == nullptr);
    // Both keys describe the same choice and are written as a pair: 6 and 2 for a compressed type,
    // 0 and 1 for FBC_TYPE_NONE. Compressed types are not told apart here.
    int quzoMode = compressed ? QUZO_MODE_COMPRESSED : QUZO_MODE_NONE;
    int compression = compressed ? COMPRESSION_QUZO : COMPRESSION_NONE;
    (void)gralloc::GrallocPrivItf::AttrBufferWrite(handle, KEY_QUZO_MODE, &quzoMode);
    (void)gralloc::GrallocPrivItf::AttrBufferWrite(handle, KEY_COMPRESSION, &compression);
}

void AshmemAttrOperator::SetRangeAspect(std::shared_ptr<ICameraBuffer> buf, RangeAspect range)
{
    CAM_CHECK_RETURN("SetRangeAspect<38>", buf == nullptr);
    bool known = range == RANGE_ASPECT_0 || range == RANGE_ASPECT_1;
    // A value outside the two known ones skips the page question and still meets the address check
    // below, before it is dropped.
    if (known && PageWriteOf(*buf, range == RANGE_ASPECT_0, "colour range") != PageWrite::WRITE) {
        return;
    }
    void* attrRegion = buf->GetAshmemAttrAddr();
    CAM_CHECK_RETURN("SetRangeAspect<40>", attrRegion == nullptr);
    if (!known) {
        return;  // other values write nothing
    }
    // The offset counts bytes, hence the step through uint8_t before the cast to a word pointer.
    auto* word = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(attrRegion) + RANGE_ASPECT_OFFSET);
    *word = static_cast<uint32_t>(range);
}

void AshmemAttrOperator::UpdateAshmemAttr(std::shared_ptr<ICameraBuffer> dstCameraBuffer,
                                          std::shared_ptr<ICameraBuffer> srcCameraBuffer)
{
    CAM_CHECK_RETURN("UpdateAshmemAttr<53>", dstCameraBuffer == nullptr || srcCameraBuffer == nullptr);
    // Both buffers need the usage bit; otherwise the call ends before any handle is made.
    if (!UsesCompressedLayout(*dstCameraBuffer) || !UsesCompressedLayout(*srcCameraBuffer)) {
        return;
    }
    BufferHandle* srcHandle = CameraHandleAdapter::ConvertHandleFromHalBuffer(srcCameraBuffer, "UpdateAshmemAttr");
    BufferHandle* dstHanlde = CameraHandleAdapter::ConvertHandleFromHalBuffer(dstCameraBuffer, "UpdateAshmemAttr");
    CAM_CHECK_RETURN("UpdateAshmemAttr<58>", srcHandle == nullptr || dstHanlde == nullptr);
    int quzoMode = 0;
    (void)gralloc::GrallocPrivItf::AttrBufferRead(srcHandle, KEY_QUZO_MODE, &quzoMode);
    // The page check concerns the destination, the only buffer written. A source mode of 0 counts
    // as the default, so a destination still awaiting its page is left alone, while mode 6 is
    // refused on the process-wide page. KEY_COMPRESSION is not carried over.
    if (PageWriteOf(*dstCameraBuffer, quzoMode == QUZO_MODE_NONE, "compression mode") != PageWrite::WRITE) {
        return;
    }
    (void)gralloc::GrallocPrivItf::AttrBufferWrite(dstHanlde, KEY_QUZO_MODE, &quzoMode);
    CAM_LOGV("UpdateAshmemAttr<63>: dst buffer quzomode:%{public}d", quzoMode);
}

bool AshmemAttrOperator::IsQuzoContent(std::shared_ptr<ICameraBuffer> camBuffer)
{
    CAM_CHECK_RETURN_RET("IsQuzoContent<71>", camBuffer == nullptr, false);
    // The usage bit only says that the buffer may hold compressed content; the stored mode
    // decides. Without the bit no handle is made for the query.
    if (!UsesCompressedLayout(*camBuffer)) {
        return false;
    }
    BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(camBuffer, "IsQuzoContent");
    CAM_CHECK_RETURN_RET("IsQuzoContent<74>", handle == nullptr, false);
    int quzoMode = 0;
    (void)gralloc::GrallocPrivItf::AttrBufferRead(handle, KEY_QUZO_MODE, &quzoMode);
    return quzoMode == QUZO_MODE_COMPRESSED;
}

}  // namespace HalCamera
