// Places pool items by first fit or best fit over a bitmap of power-of-two
// granules. Bits are claimed and released lock-free, one compare-and-swap per
// word; a finished claim is published against a concurrent stop through one
// atomic word that holds both the stop flag and the available size.
#ifndef CAMERA_BUFFER_MEMORY_ALLOCATOR_DYNAMIC_FIT_MEMORY_ALLOCATOR_H
#define CAMERA_BUFFER_MEMORY_ALLOCATOR_DYNAMIC_FIT_MEMORY_ALLOCATOR_H

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "camera_buf_info.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/bit_map_util.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/i_memory_allocator.h"

namespace HalCamera {

class DynamicFitMemoryAllocator : public IMemoryAllocator {
public:
    // (bitmap, number of bits, start bit, wanted bits) -> start bit.
    using SearchAlgo = uint64_t (*)(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr);

    explicit DynamicFitMemoryAllocator(MemAllocAlgoType algoType);
    ~DynamicFitMemoryAllocator() override = default;
    DynamicFitMemoryAllocator(const DynamicFitMemoryAllocator&) = delete;
    DynamicFitMemoryAllocator& operator=(const DynamicFitMemoryAllocator&) = delete;

    int32_t InitMemoryInfo(uint64_t size, int32_t minSize) override;
    uint64_t Alloc(uint64_t size) override;
    int32_t Free(uint64_t offset, uint64_t size) override;
    int32_t GetMinAllocOrder() override;
    bool CheckAllItemClear() override;
    void DumpMemoryAllocInfo(bool dumpBitmap) override;

    static uint64_t FirstFitAlgo(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr);
    static uint64_t BestFitAlgo(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr);

    void GetBitMapInfo(std::stringstream& stream);
    void DumpStrToFile(const std::string& text);
    std::string GetCurrentTimeStr();

    // Claims lost to a concurrent allocation since InitMemoryInfo.
    uint64_t GetLostRaceCount() const { return m_lostRaces.load(std::memory_order_relaxed); }

protected:
    // Runs the same claim protocol over other searches, one per algorithm
    // type; the table must outlive the allocator.
    DynamicFitMemoryAllocator(MemAllocAlgoType algoType, const SearchAlgo* algoTable);

private:
    uint64_t GranulesOf(uint64_t size) const
    {
        const uint64_t granuleMask = (uint64_t{1} << m_minAllocOrder) - 1;
        return (size >> m_minAllocOrder) + (((size & granuleMask) != 0) ? 1 : 0);
    }
    // Bits the search may hand out: whole granules inside the pool.
    uint64_t SearchableBits() const
    {
        const uint64_t bitmapBits = m_bitmap.size() * BitMapUtil::BITS_PER_WORD;
        const uint64_t wholeGranules = m_size >> m_minAllocOrder;
        return (wholeGranules < bitmapBits) ? wholeGranules : bitmapBits;
    }
    // False when nothing could be claimed (already logged).
    bool ClaimRun(uint64_t nBits, uint64_t& startBit);
    uint64_t PublishClaim(uint64_t startBit, uint64_t nBits);
    uint64_t AvailableSize() const { return (m_availableAndStop.load() & ~STOP_FLAG) - SIZE_BIAS; }
    // A bitmap file at most once per BITMAP_FILE_INTERVAL_NS: an exhausted
    // pool fails every frame, and the files would fill the device.
    bool TakeBitmapFileSlot();

    // m_availableAndStop holds the stop flag in its top bit and the available
    // size plus SIZE_BIAS below it. A free returns its bits before its bytes,
    // so a claim of those bits may be counted first and the size dip below
    // zero for a moment: the bias (pools end below 4 GiB) keeps such a dip
    // from borrowing the stop flag.
    static constexpr uint64_t STOP_FLAG = uint64_t{1} << 63;
    static constexpr uint64_t SIZE_BIAS = uint64_t{1} << 40;
    static constexpr uint64_t BITMAP_FILE_INTERVAL_NS = 5000000000ULL;
    static constexpr uint64_t NO_BITMAP_FILE_YET = UINT64_MAX;
    // Every claim and free writes m_availableAndStop and every lost race
    // m_lostRaces: each has a cache line of its own, apart from the fields
    // the searches only read, so that a busy pool does not stall them.
    static constexpr size_t CACHE_LINE = 64;

    alignas(CACHE_LINE) uint32_t m_allocAlgoType;
    uint64_t m_size;
    int32_t m_minAllocOrder;
    uint64_t m_endBit;
    BitMap m_bitmap;
    const SearchAlgo* m_algoTable;
    alignas(CACHE_LINE) std::atomic<uint64_t> m_availableAndStop;
    alignas(CACHE_LINE) std::atomic<uint64_t> m_lostRaces;
    alignas(CACHE_LINE) std::atomic<uint64_t> m_lastBitmapFileNs;
};

}  // namespace HalCamera

#endif
