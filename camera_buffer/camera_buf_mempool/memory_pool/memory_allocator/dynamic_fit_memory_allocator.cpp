/*
 * Hands out byte ranges of a memory pool, tracked in a bitmap with one bit per granule of
 * 2^m_minAllocOrder bytes. Alloc searches for a free run and claims its bits in ClaimRun, then
 * PublishClaim takes the bytes off m_availableAndStop, a single atomic word that holds both the
 * free byte count and the stop flag. Free goes the other way: bits first, then bytes. Threads meet
 * only at atomic words, so a search result is a guess until its bits are set. InitMemoryInfo has
 * to finish before other calls start, because it replaces the bitmap.
 */
#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"

#include <sys/time.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>

#include "camera_buffer_status.h"
#include "device_path.h"
#include "log/hal_log.h"
#include "log/os_property.h"
#include "log/osa.h"
#include "securec.h"

HAL_LOG_TAG("DynamicFitMemoryAllocator");

namespace HalCamera {
namespace {

constexpr uint64_t WORD_BITS = BitMapUtil::BITS_PER_WORD;
// A pool item's offset is kept in the buffer's 32-bit offset field.
constexpr uint64_t MAX_POOL_SIZE = uint64_t{1} << 32;

// Indexed directly by m_allocAlgoType, so the entries must keep the order of the enum.
const DynamicFitMemoryAllocator::SearchAlgo ALGO_TABLE[AllOC_ALGO_MAX] = {
    &DynamicFitMemoryAllocator::FirstFitAlgo,  // ALLOC_ALGO_FIRST_FIT
    &DynamicFitMemoryAllocator::BestFitAlgo,   // ALLOC_ALGO_BEST_FIT
};

// Gives 0 when the property is absent, empty, followed by other text or outside 32 bits, and
// BitmapDumpAllowed treats 0 as a build that may dump. Base 0 also accepts prefixed numbers: "0x6"
// counts as 6.
int32_t ParseLogSystemUserType()
{
    char value[Os::Property::VALUE_MAX];
    if (Os::Property::GetParameterText("ro.logsystem.usertype", value) < 1) {
        return 0;
    }
    // strtoll sets errno on overflow but does not reset it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(value, &end, 0);
    if (errno != 0 || end == value || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(parsed);
}

// Commercial builds (user types 1 and 6) keep no bitmap dumps on the device.
bool BitmapDumpAllowed()
{
    // Read once per process; a later change of the property has no effect until a restart.
    static const int32_t userType = ParseLogSystemUserType();
    return userType != 1 && userType != 6;
}

}  // namespace

DynamicFitMemoryAllocator::DynamicFitMemoryAllocator(MemAllocAlgoType algoType)
    : DynamicFitMemoryAllocator(algoType, ALGO_TABLE)
{
}

// The table is kept by pointer: it must outlive the allocator and have an entry for the chosen
// type.
DynamicFitMemoryAllocator::DynamicFitMemoryAllocator(MemAllocAlgoType algoType, const SearchAlgo* algoTable)
    : m_allocAlgoType(algoType),
      m_size(0),
      m_minAllocOrder(0),
      m_endBit(0),
      m_algoTable(algoTable),
      m_availableAndStop(SIZE_BIAS),
      m_lostRaces(0),
      m_lastBitmapFileNs(NO_BITMAP_FILE_YET)
{
}

uint64_t DynamicFitMemoryAllocator::FirstFitAlgo(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    return BitMapUtil::BitmapFindNextZeroArea(bitmap, size, start, nr);
}

uint64_t DynamicFitMemoryAllocator::BestFitAlgo(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    return BitMapUtil::BitmapFindBestZeroArea(bitmap, size, start, nr);
}

int32_t DynamicFitMemoryAllocator::InitMemoryInfo(uint64_t size, int32_t minSize)
{
    // The search table has one entry per algorithm type.
    CAM_CHECK_RETURN_RET("InitMemoryInfo<30>", m_allocAlgoType >= AllOC_ALGO_MAX, ERR_BAD_VALUE);
    // Unsigned, so that the check itself cannot overflow.
    const uint32_t allocMinSize = static_cast<uint32_t>(minSize);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143
    // leaves 4096 and is refused. Offsets and sizes are converted by shifts, which need this.
    CAM_CHECK_RETURN_RET("InitMemoryInfo<31>", ((allocMinSize & (allocMinSize - 1)) != 0), ERR_BAD_VALUE);
    // Checked before the bitmap is sized from it: a pool without one whole
    // granule has nothing to hand out, and an item offset past 4 GiB would
    // not fit the buffer it is handed to.
    CAM_CHECK_RETURN_RET("InitMemoryInfo<32>", size < allocMinSize || size > MAX_POOL_SIZE, ERR_BAD_VALUE);
    m_size = size;
    // Overwriting the whole word also drops a stop flag left by CheckAllItemClear.
    m_availableAndStop = SIZE_BIAS + size;
    m_minAllocOrder = static_cast<int32_t>(BitMapUtil::FindFirstSetBit(allocMinSize));
    // Index of the last bit, counting a partial granule at the end: 10000 bytes in granules of
    // 4096 give 9999 >> 12 = 2, so three bits.
    m_endBit = (size - 1) >> m_minAllocOrder;
    // Rounds up to whole words: m_endBit 63 needs one word, 64 needs two. Atomics cannot be moved
    // one by one, so a new vector of the right size replaces the old one instead of a resize.
    m_bitmap = BitMap((m_endBit + WORD_BITS) / WORD_BITS);
    m_lostRaces = 0;
    m_lastBitmapFileNs = NO_BITMAP_FILE_YET;
    DumpMemoryAllocInfo(false);
    return OK;
}

// Returns the byte offset of the item inside the pool, or ULONG_MAX on failure. A size that is not
// a multiple of the granule is only logged; the call goes on in whole granules.
uint64_t DynamicFitMemoryAllocator::Alloc(uint64_t size)
{
    const uint64_t nBits = GranulesOf(size);
    if ((nBits << m_minAllocOrder) != size) {
        CAM_LOGW("Alloc<51>: item size(%{public}lu) not align minorder", size);
    }
    // A cheap refusal before the search. It counts a partial last granule too: in a 10000-byte
    // pool with 4096-byte granules, a request for 3 passes here and ClaimRun refuses it, since
    // only 2 are whole.
    CAM_CHECK_RETURN_RET("Alloc<55>", (m_endBit + 1) < nBits, ULONG_MAX);
    uint64_t startBit = ULONG_MAX;
    if (nBits != 0 && !ClaimRun(nBits, startBit)) {
        return ULONG_MAX;
    }
    // Reached with ULONG_MAX when nBits is 0: nothing was claimed, so an empty request fails.
    CAM_CHECK_RETURN_RET("Alloc<84>", startBit == ULONG_MAX, ULONG_MAX);
    return PublishClaim(startBit, nBits);
}

bool DynamicFitMemoryAllocator::ClaimRun(uint64_t nBits, uint64_t& startBit)
{
    const uint64_t searchBits = SearchableBits();
    for (;;) {
        // More than the whole granules never fits (nor is an allocator that
        // was never set up searched). Every attempt starts from bit 0: a lost
        // race may have freed space below.
        startBit = (nBits <= searchBits) ? m_algoTable[m_allocAlgoType](m_bitmap, searchBits, 0, nBits) : searchBits;
        // Testing nBits first keeps the subtraction from wrapping. A failed search answers
        // searchBits or more, which is past the last possible start: with 100 bits and a run of 8
        // that start is 92.
        if (nBits > searchBits || startBit > searchBits - nBits) {
            DumpMemoryAllocInfo(true);
            CAM_LOGE("Alloc<67>: run out of memory startBit[0x%{public}lx] endBit[0x%{public}lx]", startBit,
                     m_endBit + 1 - nBits);
            return false;
        }
        const uint64_t remain = BitMapUtil::BitmapSetLockFree(m_bitmap, startBit, nBits);
        if (remain == 0) {
            return true;
        }
        m_lostRaces.fetch_add(1, std::memory_order_relaxed);
        CAM_LOGI("Alloc<73>: Set bitmap failed, startBit[0x%{public}lx], nBits[0x%{public}lx] clear bitmap and retry.",
                 startBit, nBits);
        // Words before the conflict were set by this call and must be given back; the rest belong
        // to others. For startBit 60 and nBits 10, a conflict in the second word leaves remain at
        // 6, so only the 4 bits from 60 are cleared.
        const uint64_t clearRemain = BitMapUtil::BitmapClearLockFree(m_bitmap, startBit, nBits - remain);
        // Some bit this call had just set is already clear, so the bitmap no longer matches its
        // owners and a retry would build on that.
        if (clearRemain != 0) {
            DumpMemoryAllocInfo(true);
            CAM_LOGE("Alloc<79>: startBit[0x%{public}lx] fail to clear size[0x%{public}lx] remain [%{public}d]",
                     startBit, nBits - remain, static_cast<int32_t>(clearRemain));
            return false;
        }
    }
}

// Makes a claim count, unless the pool was stopped after the bits were set. Flag and byte count
// share one word, so no stop can slip in between test and subtraction: a failed exchange reloads
// the word and the loop tests the flag again.
uint64_t DynamicFitMemoryAllocator::PublishClaim(uint64_t startBit, uint64_t nBits)
{
    const uint64_t bytes = nBits << m_minAllocOrder;
    uint64_t word = m_availableAndStop.load();
    while ((word & STOP_FLAG) == 0) {
        if (m_availableAndStop.compare_exchange_weak(word, word - bytes)) {
            return startBit << m_minAllocOrder;
        }
    }
    // The bits are ours, so clearing them cannot conflict.
    (void)BitMapUtil::BitmapClearLockFree(m_bitmap, startBit, nBits);
    CAM_LOGW("Alloc<89>: memory pool is stopped, size:%{public}lu", bytes);
    return ULONG_MAX;
}

// Takes the offset that Alloc returned and the same size. A bit that is already clear, as after a
// second free of the item, makes the call fail and no bytes are added back.
int32_t DynamicFitMemoryAllocator::Free(uint64_t offset, uint64_t size)
{
    const uint64_t nBits = GranulesOf(size);
    const uint64_t bytes = nBits << m_minAllocOrder;
    if (bytes != size) {
        CAM_LOGW("Free<102>: item size(%{public}lu) not align minorder", size);
    }
    const uint64_t startBit = offset >> m_minAllocOrder;
    if (startBit > m_endBit) {
        CAM_LOGF("Free<109>: startBit[0x%{public}lx] > m_endBit[0x%{public}lx]", startBit, m_endBit);
        return ERR_BAD_VALUE;
    }
    const uint64_t remain = BitMapUtil::BitmapClearLockFree(m_bitmap, startBit, nBits);
    if (remain != 0) {
        DumpMemoryAllocInfo(true);
        CAM_LOGF("Free<113>: fail to clear offset 0x%{public}lx sz 0x%{public}lx remain [0x%{public}x]", offset, bytes,
                 static_cast<uint32_t>(remain));
        return ERR_BAD_VALUE;
    }
    // Added last, so that CheckAllItemClear cannot find the pool full while this item's bits are
    // still being cleared. The stop flag is untouched, so frees also work on a stopped pool.
    m_availableAndStop.fetch_add(bytes);
    return OK;
}

int32_t DynamicFitMemoryAllocator::GetMinAllocOrder()
{
    return m_minAllocOrder;
}

// Not a plain query: it stops the pool even when it returns false. Setting the flag and reading
// the count are one atomic step, so after a true result no claim can be published; after false,
// ask again once more items are freed.
bool DynamicFitMemoryAllocator::CheckAllItemClear()
{
    const uint64_t word = m_availableAndStop.fetch_or(STOP_FLAG);
    return (word & ~STOP_FLAG) - SIZE_BIAS == m_size;
}

void DynamicFitMemoryAllocator::DumpMemoryAllocInfo(bool dumpBitmap)
{
    const uint64_t availableSize = AvailableSize();
    std::stringstream text;
    text << std::hex << "m_allocAlgoType[0x" << m_allocAlgoType << "] "
         << "m_size[0x" << m_size << "] "
         << "m_availableSize[0x" << availableSize << "] "
         << "m_minAllocOrder[0x" << m_minAllocOrder << "] "
         << "m_endBit[0x" << m_endBit << "]" << '\n';
    CAM_LOGI("DumpMemoryAllocInfo<217>: %{public}s", text.str().c_str());
    // TakeBitmapFileSlot must come last, because it uses up the interval: asked earlier, it could
    // spend the slot on a dump that another condition then drops.
    if (!dumpBitmap || availableSize == m_size || !BitmapDumpAllowed() || !TakeBitmapFileSlot()) {
        return;
    }
    GetBitMapInfo(text);
    DumpStrToFile(text.str());
}

bool DynamicFitMemoryAllocator::TakeBitmapFileSlot()
{
    const uint64_t now = Os::Osa::MonotonicNowNs();
    uint64_t last = m_lastBitmapFileNs.load();
    // The marker for no file yet lets the first dump after setup through without a time check.
    if (last != NO_BITMAP_FILE_YET && now - last < BITMAP_FILE_INTERVAL_NS) {
        return false;
    }
    // One of several threads failing at once writes the file.
    return m_lastBitmapFileNs.compare_exchange_strong(last, now);
}

// Prints the lowest bit first, so the text runs in granule order: a word of 6 starts with 0110.
// Words are loaded one at a time, so other threads may change the map during the dump.
void DynamicFitMemoryAllocator::GetBitMapInfo(std::stringstream& stream)
{
    constexpr uint64_t WORDS_PER_LINE = 6;
    const uint64_t wordCount = m_bitmap.size();
    stream << std::dec << "BitMapInfo: (elemSize[" << WORD_BITS << "], perLine[" << WORDS_PER_LINE << "], bitMapSize["
           << wordCount << "]" << '\n';
    std::string line;
    for (uint64_t w = 0; w < wordCount; ++w) {
        const uint64_t word = m_bitmap[w].load();
        const uint64_t wordStart = w * WORD_BITS;
        const bool lastWord = (w + 1 == wordCount);
        // Leaves out bits past the pool's end: with m_endBit 69 the second word starts at 64 and
        // shows 6 bits.
        const uint64_t shown =
            (lastWord && m_endBit < wordStart + WORD_BITS - 1) ? m_endBit - wordStart + 1 : WORD_BITS;
        for (uint64_t k = 0; k < shown; ++k) {
            line += (((word >> k) & 1) != 0) ? '1' : '0';
        }
        line += ' ';
        if (w % WORDS_PER_LINE == WORDS_PER_LINE - 1 || lastWord) {
            // The width holds for one output only and is set again for the second number. A last
            // line may be shorter: ending at word 8 it reads 006 - 008.
            stream << "Word [" << std::setfill('0') << std::setw(3) << (w - w % WORDS_PER_LINE) << " - " << std::setw(3)
                   << w << "]:\t" << line << '\n';
            line.clear();
        }
    }
}

void DynamicFitMemoryAllocator::DumpStrToFile(const std::string& text)
{
    // Without a time text the name is only the pool size, and truncation then replaces an earlier
    // file of that name.
    const std::string path =
        GetDevicePath("/data/vendor/camera/mempool_" + std::to_string(m_size) + "_" + GetCurrentTimeStr() + ".txt");
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        CAM_LOGE("DumpStrToFile<242>: open file:%{public}s failed.", path.c_str());
        return;
    }
    file << text << '\n';
    file.flush();
    CAM_LOGI("DumpStrToFile<246>: dump file:%{public}s success.", path.c_str());
}

std::string DynamicFitMemoryAllocator::GetCurrentTimeStr()
{
    constexpr size_t TIME_TEXT_SIZE = 30;  // 29 characters and the terminator
    struct timeval now {};
    if (Os::Osa::GetTimeOfDay(&now) != 0) {
        CAM_LOGE("GetCurrentTimeStr<255>: Get time failed");
        return "";
    }
    const time_t seconds = now.tv_sec;
    struct tm local {};
    char text[TIME_TEXT_SIZE] = {0};
    size_t length = 0;
    if (localtime_r(&seconds, &local) != nullptr) {
        length = std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
    }
    // Covers both failures: length stays 0 when the conversion fails, and strftime returns 0 when
    // the text does not fit.
    if (length == 0) {
        CAM_LOGE("GetCurrentTimeStr<266>: Get time str failed");
        return "";
    }
    // Appends the microseconds behind the 15 characters already written: 7 more make 22, within
    // the 29 available.
    const int ret = snprintf_s(text + length, sizeof(text) - length, sizeof(text) - length - 1, "_%06ld",
                               static_cast<long>(now.tv_usec));
    if (ret < 0) {
        CAM_LOGE("GetCurrentTimeStr<273>: Printf error(%{public}d)", ret);
        return "";
    }
    return text;
}

}  // namespace HalCamera
