/*
 * Tests the bit operations under the allocator: claiming and clearing ranges word by word, and
 * searching for free runs. Small hand-written tables fix the exact results, including what is
 * returned and left behind when a range meets a conflict or nothing fits. A randomized test then
 * compares the shipped searches with a plain reference scan over many bitmaps, starts and lengths.
 * Throughout, bit i lives in word i / 64 at position i % 64, and a 1 means used.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "camera_buf_mempool/memory_pool/memory_allocator/bit_map_util.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"
#include "reference_bitmap_search.h"

using HalCamera::BitMap;
using HalCamera::BitMapUtil;
using HalCamera::DynamicFitMemoryAllocator;

namespace {

constexpr uint64_t ONES = ~uint64_t{0};

// The words are atomics, which cannot be copied, so the bitmap is created at its full size and
// filled with stores.
BitMap MakeBitMap(const std::vector<uint64_t>& words)
{
    BitMap bitmap(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        bitmap[i].store(words[i]);
    }
    return bitmap;
}

std::vector<uint64_t> Words(const BitMap& bitmap)
{
    std::vector<uint64_t> words;
    for (const auto& word : bitmap) {
        words.push_back(word.load());
    }
    return words;
}

// Prints bit 0 first, the same order as the layouts in SearchCase, and leaves out whatever lies
// past `size`.
std::string Describe(const BitMap& bitmap, uint64_t size)
{
    std::string bits;
    for (uint64_t i = 0; i < size; ++i) {
        bits += ((bitmap[i / 64].load() >> (i % 64)) & 1) ? '1' : '0';
    }
    return bits;
}

TEST(BitMapUtil, FindFirstSetBitIsTheLowestSetBit)
{
    EXPECT_EQ(BitMapUtil::FindFirstSetBit(1), 0u);
    EXPECT_EQ(BitMapUtil::FindFirstSetBit(0x30), 4u);
    EXPECT_EQ(BitMapUtil::FindFirstSetBit(uint64_t{1} << 63), 63u);
    EXPECT_EQ(BitMapUtil::FindFirstSetBit(0x100000), 20u);
}

// A range is handled one word at a time. Start 60 with length 72 touches 4 bits of word 0, all 64
// of word 1 and 4 of word 2.
struct RangeCase {
    const char* name;
    std::vector<uint64_t> before;
    uint64_t start;
    uint64_t len;
    // Bits not handled yet, 0 on success. A conflict in the middle word of the 60/72 range leaves
    // 72 - 4 = 68; one in the last word leaves 72 - 4 - 64 = 4.
    uint64_t result;
    // Words finished before the conflict stay changed, and the word with the conflict is left as
    // it was. The caller has to undo the finished part, whose length is `len` minus the result.
    std::vector<uint64_t> after;
};

// Written for setting; clearing is checked on the inverted words.
const RangeCase RANGE_CASES[] = {
    {"inside one word", {0}, 3, 5, 0, {0xF8}},
    {"one whole word", {0, 0}, 64, 64, 0, {0, ONES}},
    {"across three words", {0, 0, 0}, 60, 72, 0, {ONES << 60, ONES, 0xF}},
    {"empty range", {0x5}, 1, 0, 0, {0x5}},
    {"conflict in the first word", {1 << 5}, 3, 5, 5, {1 << 5}},
    {"conflict in a middle word keeps the first", {0, 1 << 2, 0}, 60, 72, 68, {ONES << 60, 1 << 2, 0}},
    {"conflict in the last partial word", {0, 0, 0x8}, 60, 72, 4, {ONES << 60, ONES, 0x8}},
    {"past the last word", {0}, 60, 10, 6, {ONES << 60}},
};

TEST(BitMapUtil, SetAndClearLockFreeReportTheBitsLeftAtAConflict)
{
    for (const RangeCase& c : RANGE_CASES) {
        SCOPED_TRACE(c.name);
        BitMap setMap = MakeBitMap(c.before);
        EXPECT_EQ(BitMapUtil::BitmapSetLockFree(setMap, c.start, c.len), c.result);
        EXPECT_EQ(Words(setMap), c.after);

        // Clearing fails on a bit that is already 0, just as setting fails on one that is already
        // 1. Inverting both the input and the expected words therefore reuses the same table and
        // the same results.
        std::vector<uint64_t> inverted;
        for (uint64_t word : c.before) {
            inverted.push_back(~word);
        }
        BitMap clearMap = MakeBitMap(inverted);
        EXPECT_EQ(BitMapUtil::BitmapClearLockFree(clearMap, c.start, c.len), c.result);
        std::vector<uint64_t> expected;
        for (uint64_t word : c.after) {
            expected.push_back(~word);
        }
        EXPECT_EQ(Words(clearMap), expected);
    }
}

struct SearchCase {
    const char* layout;  // bit 0 first; '1' is used
    uint64_t nr;
    // When nothing fits this is the start of the last attempt plus `nr`: in "1110000" with 5
    // wanted, 3 + 5 = 8, beyond the size of 7. Best fit returns the size itself, so a caller has
    // to treat both as failure.
    uint64_t firstFit;
    uint64_t bestFit;
};

// Rounds up to whole words, so a layout of 13 bits takes one word.
BitMap FromLayout(const std::string& layout)
{
    BitMap bitmap((layout.size() + 63) / 64);
    for (size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == '1') {
            bitmap[i / 64].fetch_or(uint64_t{1} << (i % 64));
        }
    }
    return bitmap;
}

TEST(BitMapUtil, FirstFitTakesTheEarliestRunAndBestFitTheShortest)
{
    const SearchCase cases[] = {
        {"1000001000111", 3, 1, 7},      // runs of 5 and 3: best fit takes the exact one
        {"100001000010001", 3, 1, 11},   // equal runs of 4 lose to the later exact 3
        {"11000011110000111", 3, 2, 2},  // equal shortest runs: the earlier wins
        {"1110000", 4, 3, 3},            // a run that ends at the last bit
        {"1110000", 5, 8, 7},            // nothing fits: past the end, and size
        {"0000000", 7, 0, 0},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " nr " + std::to_string(c.nr));
        const BitMap bitmap = FromLayout(c.layout);
        const uint64_t size = std::string(c.layout).size();
        EXPECT_EQ(DynamicFitMemoryAllocator::FirstFitAlgo(bitmap, size, 0, c.nr), c.firstFit);
        EXPECT_EQ(DynamicFitMemoryAllocator::BestFitAlgo(bitmap, size, 0, c.nr), c.bestFit);
    }
}

// Bitmaps of every texture the pools produce: random bits of a density, runs
// of random lengths (many across words), and whole free or used words.
class RandomBitMaps {
public:
    explicit RandomBitMaps(uint32_t seed) : m_random(seed) {}

    // Gives 0 to bound - 1. The bound must be at least 1, as 0 - 1 would wrap to the largest
    // 64-bit value.
    uint64_t Below(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(m_random); }

    // Fills `size` bits and leaves random garbage past them, which the
    // searches must ignore.
    BitMap Next(uint64_t size)
    {
        // Half of the bitmaps get one word more than `size` needs, so a search that goes by the
        // word count instead of `size` is caught.
        BitMap bitmap((size + 63) / 64 + Below(2));
        for (auto& word : bitmap) {
            // The generator yields 32 bits per call, so a word takes two.
            word.store(m_random() | (uint64_t{m_random()} << 32));
        }
        // 0 draws each bit on its own with a density of 1 to 99 percent, 1 makes runs of 1 to
        // `maxRun` bits, and 2 makes runs of 64, 128 or 192 bits, which start on word boundaries
        // because they begin at bit 0.
        const uint64_t texture = Below(3);
        const uint64_t density = 1 + Below(99);
        bool used = Below(2) != 0;
        uint64_t runLeft = 0;
        const uint64_t maxRun = 1 + Below(200);
        for (uint64_t i = 0; i < size; ++i) {
            bool bit = false;
            if (texture == 0) {
                bit = Below(100) < density;
            } else {
                // `used` flips at each new run, so free and used runs alternate.
                if (runLeft == 0) {
                    used = !used;
                    runLeft = (texture == 1) ? 1 + Below(maxRun) : 64 * (1 + Below(3));
                }
                --runLeft;
                bit = used;
            }
            const uint64_t mask = uint64_t{1} << (i % 64);
            if (bit) {
                bitmap[i / 64].fetch_or(mask);
            } else {
                bitmap[i / 64].fetch_and(~mask);
            }
        }
        return bitmap;
    }

    // Mixes lengths around the word boundaries, short ones, and lengths of up to size + 2, which
    // cannot fit. Zero is included on purpose.
    uint64_t Request(uint64_t size)
    {
        const uint64_t sizes[] = {0, 1, 2, 3, 63, 64, 65, 127, 128, 129};
        switch (Below(3)) {
            case 0:
                return sizes[Below(sizeof(sizes) / sizeof(sizes[0]))];
            case 1:
                return 1 + Below(16);
            default:
                return Below(size + 3);
        }
    }

private:
    std::mt19937 m_random;
};

TEST(BitMapUtil, ShippedSearchesAgreeWithThePlainScanOnRandomBitmaps)
{
    namespace Ref = CambufTest::ReferenceSearch;
    // A fixed seed, so a failure shows up again on the next run.
    RandomBitMaps maps(20261222);
    int failures = 0;
    for (int round = 0; round < 6000 && failures < 5; ++round) {
        // Every fourth round stays within a single word; the others reach up to 700 bits.
        const uint64_t size = 1 + maps.Below(round % 4 == 0 ? 64 : 700);
        const BitMap bitmap = maps.Next(size);
        for (int request = 0; request < 16 && failures < 5; ++request) {
            // Half of the searches start at 0, the others anywhere up to size + 2, so starts past
            // the end are covered too.
            const uint64_t start = (maps.Below(2) == 0) ? 0 : maps.Below(size + 3);
            const uint64_t nr = maps.Request(size);
            // `got`, `want` and `names` are matched by index, so a new search has to be added at
            // the same place in all three.
            const uint64_t got[] = {
                BitMapUtil::FindNextZeroBit(bitmap, size, start),
                BitMapUtil::FindNextBit(bitmap, size, start),
                BitMapUtil::BitmapFindNextZeroArea(bitmap, size, start, nr),
                DynamicFitMemoryAllocator::FirstFitAlgo(bitmap, size, start, nr),
                DynamicFitMemoryAllocator::BestFitAlgo(bitmap, size, start, nr),
            };
            const uint64_t want[] = {
                Ref::FindNextZeroBit(bitmap, size, start),      Ref::FindNextBit(bitmap, size, start),
                Ref::FindNextZeroArea(bitmap, size, start, nr), Ref::FirstFit(bitmap, size, start, nr),
                Ref::BestFit(bitmap, size, start, nr),
            };
            const char* names[] = {"FindNextZeroBit", "FindNextBit", "BitmapFindNextZeroArea", "FirstFitAlgo",
                                   "BestFitAlgo"};
            for (size_t i = 0; i < sizeof(got) / sizeof(got[0]); ++i) {
                if (got[i] != want[i]) {
                    // The limit of five is checked between requests, so the last request can still
                    // report each of its mismatches.
                    ++failures;
                    ADD_FAILURE() << names[i] << " gave " << got[i] << " instead of " << want[i] << " for start "
                                  << start << " nr " << nr << " size " << size << " bits " << Describe(bitmap, size);
                }
            }
        }
    }
}

}  // namespace
