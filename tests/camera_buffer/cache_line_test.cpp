/*
 * Checks how a byte range is turned into 64-byte cache lines and how those lines are walked.
 * LinesOf rounds the range out to a first line and a count, and Walk hands each line to one
 * function and then calls a barrier. Recording functions show the order of the calls, and the
 * processor's own operations then run on real memory.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "memory/cache_line.h"

namespace CambufTest {
namespace {

using HalCamera::CacheLine::LinesOf;
using HalCamera::CacheLine::Span;

struct SpanCase {
    const char* name;
    uintptr_t start;
    uint64_t length;
    bool accepted;
    uintptr_t first;
    uint64_t count;
};

TEST(CacheLineWalk, CoversEveryLineOfTheRangeAndNoneBeyond)
{
    // An unaligned start can add a line: 0x1001 + 64 ends at 0x1041, which touches the lines at
    // 0x1000 and 0x1040. A range may end exactly at the top of the address space, but one that
    // would wrap is refused.
    const SpanCase cases[] = {
        {"one aligned line", 0x1000, 64, true, 0x1000, 1},
        {"unaligned start covers its first partial line", 0x1001, 64, true, 0x1000, 2},
        {"last byte of a line", 0x103F, 1, true, 0x1000, 1},
        {"one byte into the next line", 0x1000, 65, true, 0x1000, 2},
        {"nothing", 0x1040, 0, true, 0x1040, 0},
        {"ends at the top of the address space", UINTPTR_MAX - 63, 64, true, UINTPTR_MAX - 63, 1},
        {"passes the top of the address space", UINTPTR_MAX - 10, 64, false, 0, 0},
        {"huge length", 0x1000, UINT64_MAX, false, 0, 0},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        Span span;
        ASSERT_EQ(LinesOf(c.start, c.length, span), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(span.first, c.first);
            EXPECT_EQ(span.count, c.count);
        }
    }
}

// The recorders are plain functions, so they report through these globals, which the test clears
// before it walks.
std::vector<uintptr_t> g_lines;
int g_barriers = 0;
size_t g_linesAtBarrier = 0;

void RecordLine(uintptr_t line)
{
    g_lines.push_back(line);
}

void RecordBarrier()
{
    ++g_barriers;
    g_linesAtBarrier = g_lines.size();
}

TEST(CacheLineWalk, EveryLineThenOneBarrier)
{
    g_lines.clear();
    g_barriers = 0;
    Span span;
    // The range ends at 0x2030 + 0x50 = 0x2080, which is exclusive, so the line at 0x2080 is not
    // walked.
    ASSERT_TRUE(LinesOf(0x2030, 0x50, span));
    HalCamera::CacheLine::Walk(span, RecordLine, RecordBarrier);
    EXPECT_EQ(g_lines, (std::vector<uintptr_t>{0x2000, 0x2040}));
    EXPECT_EQ(g_barriers, 1);
    EXPECT_EQ(g_linesAtBarrier, 2u);
}

// The processor's instructions run on ordinary memory and keep its content.
TEST(CacheLineWalk, ProcessorInstructionsKeepTheBytes)
{
    const HalCamera::CacheLine::Ops* ops = HalCamera::CacheLine::UserSpaceOps();
    if (ops == nullptr) {
        GTEST_SKIP() << "this processor leaves cache maintenance to the kernel";
    }
    std::vector<uint8_t> bytes(4096 + 17);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> copy = bytes;
    Span span;
    // The start is moved by 3 and the size is odd, so the range need not match line boundaries.
    ASSERT_TRUE(LinesOf(reinterpret_cast<uintptr_t>(bytes.data() + 3), bytes.size() - 3, span));
    HalCamera::CacheLine::Walk(span, ops->clean, ops->barrier);
    HalCamera::CacheLine::Walk(span, ops->cleanInvalidate, ops->barrier);
    EXPECT_EQ(bytes, copy);
}

}  // namespace
}  // namespace CambufTest
