#include "camera_buf_mempool/memory_pool/memory_allocator/bit_map_util.h"

#include <algorithm>

namespace HalCamera {
namespace {

constexpr uint64_t WORD_BITS = BitMapUtil::BITS_PER_WORD;
constexpr uint64_t ALL_ONES = ~uint64_t{0};

inline uint64_t TrailingZeros(uint64_t word)
{
    return (word == 0) ? WORD_BITS : static_cast<uint64_t>(__builtin_ctzll(word));
}

inline uint64_t LeadingZeros(uint64_t word)
{
    return (word == 0) ? WORD_BITS : static_cast<uint64_t>(__builtin_clzll(word));
}

// Bits [0, bit) of a word; bit < 64.
inline uint64_t LowBits(uint64_t bit)
{
    return ~(ALL_ONES << bit);
}

// Bit p is set when bits p .. p + nr - 1 are all set in `free` (1 <= nr <= 64);
// runs that would cross the top of the word do not count.
inline uint64_t RunStartsInWord(uint64_t free, uint64_t nr)
{
    uint64_t covered = 1;
    while (covered < nr && free != 0) {
        const uint64_t shift = std::min(covered, nr - covered);
        free &= free >> shift;
        covered += shift;
    }
    return free;
}

// The words of [start, size) with the bits outside that range counted as used.
class UsedWords {
public:
    UsedWords(const BitMap& bitmap, uint64_t size, uint64_t start)
        : m_bitmap(bitmap),
          m_firstWord(start / WORD_BITS),
          m_lastWord((size - 1) / WORD_BITS),
          m_headMask(LowBits(start % WORD_BITS)),
          m_tailMask((size % WORD_BITS == 0) ? 0 : (ALL_ONES << (size % WORD_BITS)))
    {
    }

    uint64_t FirstWord() const { return m_firstWord; }
    uint64_t LastWord() const { return m_lastWord; }
    uint64_t At(uint64_t w) const
    {
        return m_bitmap[w].load() | ((w == m_firstWord) ? m_headMask : 0) | ((w == m_lastWord) ? m_tailMask : 0);
    }

private:
    const BitMap& m_bitmap;
    uint64_t m_firstWord;
    uint64_t m_lastWord;
    uint64_t m_headMask;
    uint64_t m_tailMask;
};

template <bool FIND_ZERO>
inline uint64_t Wanted(uint64_t word)
{
    return FIND_ZERO ? ~word : word;
}

template <bool FIND_ZERO>
uint64_t FindNext(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    if (offset >= size) {
        return size;
    }
    const uint64_t lastWord = (size - 1) / WORD_BITS;
    uint64_t w = offset / WORD_BITS;
    uint64_t bits = Wanted<FIND_ZERO>(bitmap[w].load()) & (ALL_ONES << (offset % WORD_BITS));
    while (bits == 0) {
        if (w == lastWord) {
            return size;
        }
        bits = Wanted<FIND_ZERO>(bitmap[++w].load());
    }
    return std::min(w * WORD_BITS + TrailingZeros(bits), size);
}

// What the run-by-run search answers when nothing fits: nr past the start of
// the first free run it reaches beyond the last start that could fit, or
// past size when there is none.
uint64_t NoFitResult(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    uint64_t from = start;
    if (start < size && nr <= size - start) {
        const uint64_t lastFit = size - nr;
        from = lastFit + 1;
        const bool lastFitFree = ((bitmap[lastFit / WORD_BITS].load() >> (lastFit % WORD_BITS)) & 1) == 0;
        if (lastFitFree) {
            // That run began at or before lastFit and was too short.
            from = BitMapUtil::FindNextBit(bitmap, size, from);
        }
    }
    return BitMapUtil::FindNextZeroBit(bitmap, size, from) + nr;
}

// The shortest fitting run seen so far.
class BestRun {
public:
    BestRun(uint64_t size, uint64_t nr) : m_nr(nr), m_fitLen(std::max<uint64_t>(nr, 1)), m_start(size), m_len(size + 1)
    {
    }

    // True when the run fits exactly: nothing later can beat it.
    bool Offer(uint64_t start, uint64_t len)
    {
        if (len < m_fitLen) {
            return false;
        }
        if (len < m_len) {
            m_start = start;
            m_len = len;
        }
        return len == m_nr;
    }
    uint64_t Start() const { return m_start; }

private:
    uint64_t m_nr;
    uint64_t m_fitLen;
    uint64_t m_start;
    uint64_t m_len;
};

// Offers the free runs that lie strictly inside one used word (they touch
// neither bit 0 nor bit 63); only called when nr < 64.
bool OfferRunsInsideWord(BestRun& best, uint64_t base, uint64_t used, uint64_t fitLen)
{
    const uint64_t lowRunEnd = TrailingZeros(used);
    // The runs at either end of the word continue into its neighbours.
    uint64_t starts = RunStartsInWord(~used, fitLen) & ~LowBits(lowRunEnd) & (ALL_ONES >> LeadingZeros(used));
    while (starts != 0) {
        const uint64_t runStart = TrailingZeros(starts);
        const uint64_t runEnd = TrailingZeros(used & ~LowBits(runStart));
        if (best.Offer(base + runStart, runEnd - runStart)) {
            return true;
        }
        starts &= ~LowBits(runEnd);
    }
    return false;
}

template <bool SET>
bool UpdateWordLockFree(std::atomic<uint64_t>& word, uint64_t mask)
{
    uint64_t old = word.load();
    do {
        const uint64_t conflict = SET ? (old & mask) : (~old & mask);
        if (conflict != 0) {
            return false;
        }
    } while (!word.compare_exchange_weak(old, SET ? (old | mask) : (old & ~mask)));
    return true;
}

template <bool SET>
uint64_t UpdateRangeLockFree(BitMap& bitmap, uint64_t start, uint64_t len)
{
    uint64_t remaining = len;
    uint64_t w = start / WORD_BITS;
    uint64_t mask = ALL_ONES << (start % WORD_BITS);
    uint64_t inWord = WORD_BITS - start % WORD_BITS;
    while (remaining >= inWord) {
        if (w >= bitmap.size() || !UpdateWordLockFree<SET>(bitmap[w], mask)) {
            return remaining;
        }
        remaining -= inWord;
        ++w;
        mask = ALL_ONES;
        inWord = WORD_BITS;
    }
    if (remaining == 0) {
        return 0;
    }
    mask &= ALL_ONES >> ((0 - (start + len)) % WORD_BITS);
    if (w >= bitmap.size() || !UpdateWordLockFree<SET>(bitmap[w], mask)) {
        return remaining;
    }
    return 0;
}

}  // namespace

uint64_t BitMapUtil::FindFirstSetBit(uint64_t word)
{
    return (word == 0) ? WORD_BITS - 1 : static_cast<uint64_t>(__builtin_ctzll(word));
}

uint64_t BitMapUtil::FindNextZeroBit(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    return FindNext<true>(bitmap, size, offset);
}

uint64_t BitMapUtil::FindNextBit(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    return FindNext<false>(bitmap, size, offset);
}

// One pass over the words, carrying the start of the free run that reaches
// the current word from below.
uint64_t BitMapUtil::BitmapFindNextZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    if (nr == 0) {
        return FindNextZeroBit(bitmap, size, start);
    }
    if (start >= size || nr > size - start) {
        return NoFitResult(bitmap, size, start, nr);
    }
    const UsedWords words(bitmap, size, start);
    uint64_t runStart = words.FirstWord() * WORD_BITS;
    for (uint64_t w = words.FirstWord(); w <= words.LastWord(); ++w) {
        const uint64_t used = words.At(w);
        const uint64_t base = w * WORD_BITS;
        if (base + TrailingZeros(used) - runStart >= nr) {
            return runStart;
        }
        if (nr < WORD_BITS) {
            const uint64_t starts = RunStartsInWord(~used, nr);
            if (starts != 0) {
                return base + TrailingZeros(starts);
            }
        }
        if (used != 0) {
            runStart = base + WORD_BITS - LeadingZeros(used);
        }
    }
    return NoFitResult(bitmap, size, start, nr);
}

uint64_t BitMapUtil::BitmapFindBestZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    if (start >= size) {
        return size;
    }
    BestRun best(size, nr);
    const uint64_t fitLen = std::max<uint64_t>(nr, 1);
    const UsedWords words(bitmap, size, start);
    uint64_t runStart = words.FirstWord() * WORD_BITS;
    for (uint64_t w = words.FirstWord(); w <= words.LastWord(); ++w) {
        const uint64_t used = words.At(w);
        if (used == 0) {
            continue;
        }
        const uint64_t base = w * WORD_BITS;
        if (best.Offer(runStart, base + TrailingZeros(used) - runStart)) {
            return runStart;
        }
        if (fitLen < WORD_BITS && OfferRunsInsideWord(best, base, used, fitLen)) {
            return best.Start();
        }
        runStart = base + WORD_BITS - LeadingZeros(used);
    }
    const uint64_t end = (words.LastWord() + 1) * WORD_BITS;
    if (best.Offer(runStart, end - runStart)) {
        return runStart;
    }
    return best.Start();
}

uint64_t BitMapUtil::BitmapSetLockFree(BitMap& bitmap, uint64_t start, uint64_t len)
{
    return UpdateRangeLockFree<true>(bitmap, start, len);
}

uint64_t BitMapUtil::BitmapClearLockFree(BitMap& bitmap, uint64_t start, uint64_t len)
{
    return UpdateRangeLockFree<false>(bitmap, start, len);
}

}  // namespace HalCamera
