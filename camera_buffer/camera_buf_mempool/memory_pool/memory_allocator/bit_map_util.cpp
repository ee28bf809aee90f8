#include "camera_buf_mempool/memory_pool/memory_allocator/bit_map_util.h"

#include <algorithm>

namespace HalCamera {
namespace {

constexpr uint64_t WORD_BITS = BitMapUtil::BITS_PER_WORD;
constexpr uint64_t ALL_ONES = ~uint64_t{0};
constexpr uint64_t NOT_FOUND = ALL_ONES;
// Any free run this long holds at least one whole empty word.
constexpr uint64_t LONG_RUN = 2 * WORD_BITS;

// Both count 64 for a word of 0, without a branch on it.
inline uint64_t TrailingZeros(uint64_t word)
{
    return static_cast<uint64_t>(__builtin_ctzll(word | (uint64_t{1} << 63))) + (word == 0);
}

inline uint64_t LeadingZeros(uint64_t word)
{
    return static_cast<uint64_t>(__builtin_clzll(word | 1)) + (word == 0);
}

// Bits [0, bit) of a word; bit < 64.
inline uint64_t LowBits(uint64_t bit)
{
    return ~(ALL_ONES << bit);
}

// Finds where nr clear bits (1 <= nr <= 64) fit inside one word in six fixed
// shift steps: bit p of the result is set when bits p .. p + nr - 1 of the
// input are all set. Runs that would cross the top of the word do not count.
class InWordFit {
public:
    explicit InWordFit(uint64_t nr)
    {
        uint64_t covered = 1;
        for (uint64_t& shift : m_shifts) {
            shift = std::min(covered, nr - covered);
            covered += shift;
        }
    }

    uint64_t Starts(uint64_t free) const
    {
        for (uint64_t shift : m_shifts) {
            free &= free >> shift;
        }
        return free;
    }

private:
    uint64_t m_shifts[6];
};

// The words of [start, size): bits outside that range count as used.
class ScanWords {
public:
    ScanWords(const BitMap& bitmap, uint64_t size, uint64_t start)
        : m_words(bitmap.data()),
          m_firstWord(start / WORD_BITS),
          m_lastWord((size - 1) / WORD_BITS),
          m_headMask(LowBits(start % WORD_BITS)),
          m_tailMask((size % WORD_BITS == 0) ? 0 : (ALL_ONES << (size % WORD_BITS)))
    {
    }

    uint64_t FirstWord() const { return m_firstWord; }
    uint64_t LastWord() const { return m_lastWord; }
    bool FirstWordCut() const { return m_headMask != 0; }
    uint64_t First() const { return Word(m_firstWord) | m_headMask; }
    // Any word after the first.
    uint64_t Word(uint64_t w) const
    {
        const uint64_t used = m_words[w].load();
        return (w == m_lastWord) ? (used | m_tailMask) : used;
    }
    // A word that needs no mask: neither the last nor a cut first word.
    uint64_t Inner(uint64_t w) const { return m_words[w].load(); }

private:
    const std::atomic<uint64_t>* m_words;
    uint64_t m_firstWord;
    uint64_t m_lastWord;
    uint64_t m_headMask;
    uint64_t m_tailMask;
};

// Free runs that hold a whole empty word, in order; any run of 128 bits or
// more does. Only the words around empty ones are looked at closely, the
// others are passed with one compare each. Each word is read once, so that a
// word changed meanwhile by another thread cannot cut the scan short.
class RunsAroundEmptyWords {
public:
    explicit RunsAroundEmptyWords(const ScanWords& words) : m_words(words), m_next(words.FirstWord())
    {
        if (words.FirstWordCut()) {
            m_below = words.First();
            ++m_next;
        }
    }

    // False when there is no further run.
    bool Next(uint64_t& runStart, uint64_t& runEnd)
    {
        const uint64_t last = m_words.LastWord();
        uint64_t w = m_next;
        uint64_t below = m_below;
        for (;; ++w) {
            if (w > last) {
                return false;
            }
            const uint64_t used = (w == last) ? m_words.Word(w) : m_words.Inner(w);
            if (used == 0) {
                break;
            }
            below = used;
        }
        // The free top bits of the word below open the run.
        runStart = w * WORD_BITS - ((w > m_words.FirstWord()) ? LeadingZeros(below) : 0);
        uint64_t end = w;
        uint64_t above = 0;
        while (end < last) {
            above = m_words.Word(end + 1);
            if (above != 0) {
                break;
            }
            ++end;
        }
        runEnd = (end + 1) * WORD_BITS + ((end < last) ? TrailingZeros(above) : 0);
        m_next = end + 2;
        m_below = above;
        return true;
    }

private:
    const ScanWords& m_words;
    uint64_t m_next;
    uint64_t m_below = 0;  // the word just below m_next
};

template <bool FIND_ZERO>
uint64_t FindNext(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    if (offset >= size) {
        return size;
    }
    const uint64_t invert = FIND_ZERO ? ALL_ONES : 0;
    const uint64_t lastWord = (size - 1) / WORD_BITS;
    uint64_t w = offset / WORD_BITS;
    uint64_t bits = (bitmap[w].load() ^ invert) & (ALL_ONES << (offset % WORD_BITS));
    while (bits == 0) {
        if (w == lastWord) {
            return size;
        }
        bits = bitmap[++w].load() ^ invert;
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

// One pass over the words, carrying the bit the free run open at the
// current word must reach. Each word is settled without a branch on its
// content: a count of its trailing zeros extends the open run, a count of its
// leading zeros opens the next one, and, when nr is below 64, six shift steps
// look for a fit inside it.
template <bool SHORT_RUN>
uint64_t FirstFitScan(const ScanWords& words, uint64_t nr)
{
    const InWordFit inWord(SHORT_RUN ? nr : 1);
    uint64_t w = words.FirstWord();
    uint64_t used = words.First();
    uint64_t need = w * WORD_BITS + nr;
    for (;;) {
        const uint64_t base = w * WORD_BITS;
        if (base + TrailingZeros(used) >= need) {
            return need - nr;
        }
        if (SHORT_RUN) {
            const uint64_t starts = inWord.Starts(~used);
            if (starts != 0) {
                return base + TrailingZeros(starts);
            }
        }
        need = (used != 0) ? base + WORD_BITS - LeadingZeros(used) + nr : need;
        if (w == words.LastWord()) {
            return NOT_FOUND;
        }
        used = words.Word(++w);
    }
}

uint64_t FirstFitAroundEmptyWords(const ScanWords& words, uint64_t nr)
{
    RunsAroundEmptyWords runs(words);
    uint64_t runStart = 0;
    uint64_t runEnd = 0;
    while (runs.Next(runStart, runEnd)) {
        if (runEnd - runStart >= nr) {
            return runStart;
        }
    }
    return NOT_FOUND;
}

// The shortest fitting run seen so far.
class BestRun {
public:
    BestRun(uint64_t size, uint64_t nr) : m_nr(nr), m_start(size), m_len(size + 1) {}

    // True when the run fits exactly: nothing later can beat it.
    bool Offer(uint64_t start, uint64_t len)
    {
        if (len < m_len) {
            m_start = start;
            m_len = len;
        }
        return len == m_nr;
    }
    uint64_t Start() const { return m_start; }

private:
    uint64_t m_nr;
    uint64_t m_start;
    uint64_t m_len;
};

// Offers the free runs that lie strictly inside a mixed word (not the runs
// at either end: they continue into its neighbours). True on an exact fit.
bool OfferRunsInsideWord(BestRun& best, const InWordFit& inWord, uint64_t base, uint64_t used)
{
    const uint64_t highestUsed = WORD_BITS - 1 - LeadingZeros(used);
    uint64_t starts = inWord.Starts(~used) & ~(used ^ (used - 1)) & LowBits(highestUsed);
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

// Every whole free run in order, each closed at the used bit that ends it.
template <bool SHORT_RUN>
uint64_t BestFitScan(const ScanWords& words, uint64_t size, uint64_t nr)
{
    const uint64_t fitLen = std::max<uint64_t>(nr, 1);
    const InWordFit inWord(SHORT_RUN ? fitLen : 1);
    BestRun best(size, nr);
    uint64_t w = words.FirstWord();
    uint64_t used = words.First();
    uint64_t runStart = w * WORD_BITS;
    for (;;) {
        if (used == ALL_ONES) {
            const uint64_t len = w * WORD_BITS - runStart;
            if (len >= fitLen && best.Offer(runStart, len)) {
                return runStart;
            }
            do {
                if (w == words.LastWord()) {
                    return best.Start();
                }
                used = words.Word(++w);
            } while (used == ALL_ONES);
            runStart = w * WORD_BITS;
        } else if (used == 0) {
            do {
                if (w == words.LastWord()) {
                    break;
                }
                used = words.Word(++w);
            } while (used == 0);
            if (used == 0) {
                break;
            }
        } else {
            const uint64_t base = w * WORD_BITS;
            const uint64_t len = base + TrailingZeros(used) - runStart;
            if (len >= fitLen && best.Offer(runStart, len)) {
                return runStart;
            }
            if (SHORT_RUN && OfferRunsInsideWord(best, inWord, base, used)) {
                return best.Start();
            }
            runStart = base + WORD_BITS - LeadingZeros(used);
            if (w == words.LastWord()) {
                break;
            }
            used = words.Word(++w);
        }
    }
    // The run still open at the end of the last word.
    const uint64_t len = (words.LastWord() + 1) * WORD_BITS - runStart;
    if (len >= fitLen && best.Offer(runStart, len)) {
        return runStart;
    }
    return best.Start();
}

uint64_t BestFitAroundEmptyWords(const ScanWords& words, uint64_t size, uint64_t nr)
{
    BestRun best(size, nr);
    RunsAroundEmptyWords runs(words);
    uint64_t runStart = 0;
    uint64_t runEnd = 0;
    while (runs.Next(runStart, runEnd)) {
        if (runEnd - runStart >= nr && best.Offer(runStart, runEnd - runStart)) {
            return runStart;
        }
    }
    return best.Start();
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

uint64_t BitMapUtil::BitmapFindNextZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    if (nr == 0) {
        return FindNextZeroBit(bitmap, size, start);
    }
    if (start >= size || nr > size - start) {
        return NoFitResult(bitmap, size, start, nr);
    }
    const ScanWords words(bitmap, size, start);
    uint64_t found = NOT_FOUND;
    if (nr >= LONG_RUN) {
        found = FirstFitAroundEmptyWords(words, nr);
    } else if (nr >= WORD_BITS) {
        found = FirstFitScan<false>(words, nr);
    } else {
        found = FirstFitScan<true>(words, nr);
    }
    return (found != NOT_FOUND) ? found : NoFitResult(bitmap, size, start, nr);
}

uint64_t BitMapUtil::BitmapFindBestZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    if (start >= size) {
        return size;
    }
    const ScanWords words(bitmap, size, start);
    if (nr >= LONG_RUN) {
        return BestFitAroundEmptyWords(words, size, nr);
    }
    return (nr < WORD_BITS) ? BestFitScan<true>(words, size, nr) : BestFitScan<false>(words, size, nr);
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
