// The buffer callers hold: a Buffer, its shared attribute page and the lock
// that serialises its first-use address requests. Buffers cut or cloned from
// another ask the first buffer of their chain that has memory of its own for
// every address but the one given from outside (257), with no lock of their
// own held.
#ifndef CAMERA_BUFFER_CAMERA_BUFFER_H
#define CAMERA_BUFFER_CAMERA_BUFFER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ashmem_attr.h"
#include "buffer.h"
#include "buffer_geometry.h"
#include "gralloc_handle_cache.h"
#include "icamera_buffer.h"
#include "log/ffrt_mutex.h"

namespace HalCamera {

struct CacheRange;

class CameraBuffer : public ICameraBuffer, public Buffer, public AshmemAttr {
public:
    // packed: takes over both descriptors of the description
    CameraBuffer(const CameraBufInfo& info, const std::string& requestor);
    // clone: the same bytes as the parent
    CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const std::string& requestor);
    CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const InputBufInfo& region,
                 const std::string& requestor);
    CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const SubBufInfo& region, const std::string& requestor);
    // own allocation from the heap the usage selects
    CameraBuffer(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, const std::string& requestor);
    // over a descriptor the caller keeps
    CameraBuffer(int32_t fd, uint64_t size, const std::string& requestor);
    // a part of a memory pool: of a size, or laid out for the parameters
    CameraBuffer(PoolTag, uint32_t poolIndex, uint64_t size, const std::string& requestor);
    CameraBuffer(PoolTag, uint32_t poolIndex, const BufferParam& param, const std::string& requestor);
    ~CameraBuffer() override;

    bool IsValid() const { return m_valid; }
    // GetIova that never maps, not even the root of a buffer cut from another; 0 when there is no address.
    uint64_t MappedIova(uint32_t devType);
    // The same for any buffer: one of the library's own answers through
    // MappedIova, whose GetIova would map the root of a region.
    static uint64_t MappedIovaOf(ICameraBuffer& buffer, uint32_t devType);
    // The graphics handle made on the first conversion, kept while the buffer lives.
    GrallocHandleCache& GraphicsHandle() { return m_grallocHandle; }

    // CameraBufInfo
    uint32_t GetWidth() const override { return width; }
    uint32_t GetHeight() const override { return height; }
    uint64_t GetUsage() const override { return Usage::GetUsage(); }
    uint32_t GetFormat() const override { return format; }
    uint64_t GetSize() const override { return size; }
    uint32_t GetOffset() const override { return static_cast<uint32_t>(m_geometry.inDescriptor); }
    uint32_t GetStride() const override { return stride; }
    uint32_t GetByteStride() const override { return byteStride; }
    int32_t GetSharedFd() const override { return m_sharedFd; }
    int32_t GetShareAttrFd() const override { return AshmemAttr::GetShareAttrFd(); }
    int32_t GetVideoVariableInfoOffset() const override { return AshmemAttr::GetVideoVariableInfoOffset(); }
    uint32_t GetUOffset() const override { return uOffset; }
    uint32_t GetVOffset() const override { return vOffset; }
    uint32_t GetUStride() const override { return uStride; }
    uint32_t GetVStride() const override { return vStride; }
    uint64_t GetInternalFormat() const override { return internalFormat; }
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

    // ICameraBuffer
    std::unique_ptr<zk::ISerializer> GetSerializer() const override;
    std::vector<uint32_t> GetOffsetVec() const override { return offsetVec; }
    void* GetApva() override;
    uint64_t GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded) override;
    uint64_t GetIovaSize() override;
    uint64_t GetPhyAddr() override;
    void* GetAshmemAttrAddr() const override { return MapAshmemVa(); }
    void* GetVideoVariableInfoAddr() const override { return AshmemAttr::GetVideoVariableInfoAddr(); }
    void SetWidth(uint32_t value) override { width = value; }
    void SetHeight(uint32_t value) override { height = value; }
    void SetUOffset(uint32_t value) override { uOffset = value; }
    void SetVOffset(uint32_t value) override { vOffset = value; }
    void SetFormat(uint32_t value) override { format = value; }
    void SetStride(uint32_t value) override { stride = value; }
    void SetByteStride(uint32_t value) override { byteStride = value; }
    int32_t CacheInvalidate() const override;
    int32_t CacheClean() const override;
    void BlackenBuffer() override;
    // offset counts from this buffer's first byte: a region never reaches its neighbours.
    int32_t CacheInvalidateLocal(uint64_t offset, uint64_t size) const override;
    int32_t CacheCleanLocal(uint64_t offset, uint64_t size) const override;
    std::string GetRequestorName() const override { return m_requestor; }
    void SetSpecialIova(uint32_t devType, uint32_t iova) override;
    int32_t WakeUpSysCache(uint32_t value) const override;

private:
    // A buffer made from another: CLONE the whole parent, SPLIT a region in
    // the parent's layout, SPLIT_EX a region laid out for its own description.
    enum class Derivation { CLONE, SPLIT, SPLIT_EX };
    template <typename... Region>
    CameraBuffer(Derivation kind, const std::string& requestor, const std::shared_ptr<ICameraBuffer>& parent,
                 const Region&... region);
    void LogDerived(Derivation kind, ICameraBuffer& parent) const;

    static const BufferGeometry* GeometryOf(const std::shared_ptr<ICameraBuffer>& buffer);
    uint64_t TableEntry(uint32_t devType) const;
    // The table entry; a pool's part that has none asks its pool buffer once.
    uint64_t StoredIova(uint32_t devType);
    // The entry of this buffer's own table, mapped first when asked; not advanced by any offset.
    uint64_t OwnIova(uint32_t devType, uint32_t size, bool mapIfNeeded);
    // What this buffer, as a root, answers a buffer cut from it: its whole mapping, made on first use.
    uint64_t RootIova(uint32_t devType);
    // The size a first mapping asks the driver for, so that it covers this buffer's bytes.
    uint32_t MappingSizeFor(uint32_t size) const;
    uint64_t DefaultDeviceMappingSize() const;
    // The bytes [offset, offset + length) of this buffer; null CPU address when it has none.
    CacheRange RangeOf(uint64_t offset, uint64_t length) const;
    bool CoversWholeDescriptor() const;
    // The CPU mapping as it is now, without making one; a first GetApva may be writing it.
    void* OwnCpuMapping() const;
    // GetApva for the const operations: a first-use mapping is not a change callers see.
    void* Apva() const;
    void FillBlack(uint8_t* bytes);
    // The attribute page records that the pixels are no longer compressed.
    void MarkUncompressed();

    // Set once by each constructor; a pool part's only after its memory step.
    BufferGeometry m_geometry;
    // The root as a buffer of this library, found once: its table is read
    // directly instead of through a second GetIova. Null for a foreign root.
    CameraBuffer* m_rootBuffer = nullptr;
    // The planes were laid out by the library for this buffer, not taken from a parent or a description.
    const bool m_layoutIsOwn;
    mutable FfrtMutex m_addressMutex;  // serialises the first-use requests of this buffer's own addresses
    GrallocHandleCache m_grallocHandle;
};

}  // namespace HalCamera

#endif
