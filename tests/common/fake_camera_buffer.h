// A camera buffer with settable fields, to stand as the parent of split and
// clone buffers without any memory behind it.
#ifndef CAMBUF_TESTS_FAKE_CAMERA_BUFFER_H
#define CAMBUF_TESTS_FAKE_CAMERA_BUFFER_H

#include <string>
#include <vector>

#include "icamera_buffer.h"

namespace CambufTest {

// Answers the buffer interface from plain public members, most of them returned unchanged by the
// getter of the same name. A test assigns the members directly, the code under test may change
// some of them through the setters, and both act on the same storage. Getters with no member
// behind them return a fixed value, such as -1 for the attribute descriptor or null for the
// attribute addresses. The fake releases nothing, so whoever fills in sharedFd or apva still owns
// what they refer to and must keep it valid for as long as it is used.
class FakeCameraBuffer : public HalCamera::ICameraBuffer {
public:
    // Nothing ties these fields together: a width of 64 leaves stride, byteStride and size at 0
    // until the test sets them as well.
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t usage = 0;
    uint32_t format = 0;
    uint64_t size = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t byteStride = 0;
    // 0 would be a valid descriptor number, so the default is -1.
    int32_t sharedFd = -1;
    uint32_t uOffset = 0;
    uint32_t vOffset = 0;
    uint32_t uStride = 0;
    uint32_t vStride = 0;
    uint64_t internalFormat = 0;
    // Compressed-layout fields, each its own value so that a swapped pair shows.
    uint32_t quzoBlockType = 0x101;
    // The values run on without a gap up to 0x10E. A further field needs one outside that range,
    // or a mix-up with an existing field would go unnoticed.
    uint32_t quzoHeaderYAddr = 0x102;
    uint32_t quzoHeaderYOffset = 0x103;
    uint32_t quzoHeaderYStride = 0x104;
    uint32_t quzoPayloadYAddr = 0x105;
    uint32_t quzoPayloadYOffset = 0x106;
    uint32_t quzoPayloadYStride = 0x107;
    uint32_t quzoHeaderCAddr = 0x108;
    uint32_t quzoHeaderCOffset = 0x109;
    uint32_t quzoHeaderCStride = 0x10A;
    uint32_t quzoPayloadCAddr = 0x10B;
    uint32_t quzoPayloadCOffset = 0x10C;
    uint32_t quzoPayloadCStride = 0x10D;
    uint32_t quzoScramble = 0x10E;
    void* apva = nullptr;
    uint64_t phyAddr = 0;
    std::string requestor = "FakeParent";

    uint32_t GetWidth() const override { return width; }
    uint32_t GetHeight() const override { return height; }
    uint64_t GetUsage() const override { return usage; }
    uint32_t GetFormat() const override { return format; }
    uint64_t GetSize() const override { return size; }
    uint32_t GetOffset() const override { return offset; }
    uint32_t GetStride() const override { return stride; }
    uint32_t GetByteStride() const override { return byteStride; }
    int32_t GetSharedFd() const override { return sharedFd; }
    // Fixed, unlike sharedFd: a test that needs a parent with an attribute descriptor has to
    // override this getter.
    int32_t GetShareAttrFd() const override { return -1; }
    int32_t GetVideoVariableInfoOffset() const override { return 0; }
    uint32_t GetUOffset() const override { return uOffset; }
    uint32_t GetVOffset() const override { return vOffset; }
    uint32_t GetUStride() const override { return uStride; }
    uint32_t GetVStride() const override { return vStride; }
    uint64_t GetInternalFormat() const override { return internalFormat; }
    // Each of these getters has to return the field of its own name. A wrong pairing here would
    // look just like the swap that the distinct defaults are there to reveal.
    uint32_t GetQuzoBlockType() const override { return quzoBlockType; }
    uint32_t GetQuzoHeaderYAddr() const override { return quzoHeaderYAddr; }
    uint32_t GetQuzoHeaderYOffset() const override { return quzoHeaderYOffset; }
    uint32_t GetQuzoHeaderYStride() const override { return quzoHeaderYStride; }
    uint32_t GetQuzoPayloadYAddr() const override { return quzoPayloadYAddr; }
    uint32_t GetQuzoPayloadYOffset() const override { return quzoPayloadYOffset; }
    uint32_t GetQuzoPayloadYStride() const override { return quzoPayloadYStride; }
    uint32_t GetQuzoHeaderCAddr() const override { return quzoHeaderCAddr; }
    uint32_t GetQuzoHeaderCOffset() const override { return quzoHeaderCOffset; }
    uint32_t GetQuzoHeaderCStride() const override { return quzoHeaderCStride; }
    uint32_t GetQuzoPayloadCAddr() const override { return quzoPayloadCAddr; }
    uint32_t GetQuzoPayloadCOffset() const override { return quzoPayloadCOffset; }
    uint32_t GetQuzoPayloadCStride() const override { return quzoPayloadCStride; }
    uint32_t GetQuzoScramble() const override { return quzoScramble; }

    // There is no serializer to hand out, so a caller has to check the pointer before using it.
    std::unique_ptr<zk::ISerializer> GetSerializer() const override { return nullptr; }
    std::vector<uint32_t> GetOffsetVec() const override { return {}; }
    void* GetApva() override { return apva; }
    // Ignores its arguments, so the result is 0 for every combination of them.
    uint64_t GetIova(uint32_t, uint32_t, bool) override { return 0; }
    uint64_t GetIovaSize() override { return 0; }
    uint64_t GetPhyAddr() override { return phyAddr; }
    void* GetAshmemAttrAddr() const override { return nullptr; }
    void* GetVideoVariableInfoAddr() const override { return nullptr; }
    // The setters store the value unchecked and recompute nothing: SetWidth(128) leaves stride and
    // size as they were. Members without a setter here, such as size and usage, change only by
    // direct assignment.
    void SetWidth(uint32_t value) override { width = value; }
    void SetHeight(uint32_t value) override { height = value; }
    void SetUOffset(uint32_t value) override { uOffset = value; }
    void SetVOffset(uint32_t value) override { vOffset = value; }
    void SetFormat(uint32_t value) override { format = value; }
    void SetStride(uint32_t value) override { stride = value; }
    void SetByteStride(uint32_t value) override { byteStride = value; }
    // The cache calls return 0 without touching memory or recording the call, so a test cannot
    // tell from this object whether they were made.
    int32_t CacheInvalidate() const override { return 0; }
    int32_t CacheClean() const override { return 0; }
    int32_t CacheInvalidateLocal(uint64_t, uint64_t) const override { return 0; }
    int32_t CacheCleanLocal(uint64_t, uint64_t) const override { return 0; }
    std::string GetRequestorName() const override { return requestor; }
    // The values are dropped; GetIova still returns 0 afterwards.
    void SetSpecialIova(uint32_t, uint32_t) override {}
    int32_t WakeUpSysCache(uint32_t) const override { return 0; }
};

}  // namespace CambufTest

#endif
