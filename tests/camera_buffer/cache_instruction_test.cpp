// The user-space road issues this processor's own instructions: each line
// entry of the processor's table is read back from its machine code, and the
// entries are recorded on their way to the real instructions.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "front_door_fixture.h"
#include "memory/cache_line.h"

namespace CambufTest {
namespace {

using HalCamera::OK;
namespace CacheLine = HalCamera::CacheLine;

// The processor's own table, whatever its line size: nothing is installed
// outside these cases, so the table replaced is the processor's.
const CacheLine::Ops* ProcessorOps()
{
    return CacheLine::InstallOps(nullptr);
}

#if defined(__aarch64__)

// The first cache maintenance or barrier instruction before the function's return.
std::string InstructionIn(const void* function)
{
    constexpr uint32_t RET = 0xD65F03C0;
    constexpr uint32_t RT_MASK = ~0x1FU;
    const auto* words = static_cast<const uint8_t*>(function);
    for (int i = 0; i < 64; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, words + 4 * i, sizeof(word));
        if ((word & RT_MASK) == 0xD50B7A20) {
            return "dc cvac";
        }
        if ((word & RT_MASK) == 0xD50B7E20) {
            return "dc civac";
        }
        if (word == 0xD5033F9F) {
            return "dsb sy";
        }
        if (word == 0xD5033B9F) {
            return "dsb ish";
        }
        if (word == RET) {
            break;
        }
    }
    return "none";
}

struct Expected {
    std::string clean = "dc cvac";             // a clean keeps the line for the CPU
    std::string cleanInvalidate = "dc civac";  // what the device wrote must be read again
    std::string barrier = "dsb sy";            // the ISP is outside the inner shareable domain
};

#elif defined(__x86_64__)

// 0F AE /7 on memory is clflush, with 66 before it clflushopt; 66 0F AE /6
// is clwb; 0F AE F8 is sfence. Bytes are not instructions here, so the scan
// takes the first match: an optimised entry is the instruction and its ret,
// an unoptimised one puts only a prologue without 0F AE before it.
std::string InstructionIn(const void* function)
{
    constexpr int WINDOW = 48;
    const auto* bytes = static_cast<const uint8_t*>(function);
    for (int i = 0; i + 2 < WINDOW; ++i) {
        if (bytes[i] != 0x0F || bytes[i + 1] != 0xAE) {
            continue;
        }
        uint8_t modrm = bytes[i + 2];
        if (modrm == 0xF8) {
            return "sfence";
        }
        if ((modrm >> 6) == 3) {
            continue;
        }
        bool rex = i >= 1 && (bytes[i - 1] & 0xF0) == 0x40;
        int prefix = i - (rex ? 2 : 1);
        bool operandSize = prefix >= 0 && bytes[prefix] == 0x66;
        uint8_t reg = (modrm >> 3) & 7;
        if (reg == 7) {
            return operandSize ? "clflushopt" : "clflush";
        }
        if (reg == 6 && operandSize) {
            return "clwb";
        }
    }
    return "none";
}

// The best this processor has: clwb keeps the line, clflushopt is weakly
// ordered, clflush is there on every x86_64.
struct Expected {
    Expected()
    {
        unsigned eax = 0;
        unsigned ebx = 0;
        unsigned ecx = 0;
        unsigned edx = 0;
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
        cleanInvalidate = (ebx & (1U << 23)) != 0 ? "clflushopt" : "clflush";
        clean = (ebx & (1U << 24)) != 0 ? "clwb" : cleanInvalidate;
    }
    std::string clean;
    std::string cleanInvalidate;
    std::string barrier = "sfence";
};

#endif

#if defined(__aarch64__) || defined(__x86_64__)

TEST(CacheInstructions, EachDirectionHasTheInstructionItNeeds)
{
    const CacheLine::Ops* ops = ProcessorOps();
    ASSERT_NE(ops, nullptr);
    Expected expected;
    EXPECT_EQ(InstructionIn(reinterpret_cast<const void*>(ops->clean)), expected.clean);
    EXPECT_EQ(InstructionIn(reinterpret_cast<const void*>(ops->cleanInvalidate)), expected.cleanInvalidate);
    EXPECT_EQ(InstructionIn(reinterpret_cast<const void*>(ops->barrier)), expected.barrier);
}

#endif

// Which entry of the processor's table ran, in order; each is then issued.
struct Issued {
    std::string instruction;
    uintptr_t line;
};
std::vector<Issued> g_issued;
const CacheLine::Ops* g_processor = nullptr;

void IssueClean(uintptr_t line)
{
    g_issued.push_back({"clean", line});
    g_processor->clean(line);
}

void IssueCleanInvalidate(uintptr_t line)
{
    g_issued.push_back({"clean+invalidate", line});
    g_processor->cleanInvalidate(line);
}

void IssueBarrier()
{
    g_issued.push_back({"barrier", 0});
    g_processor->barrier();
}

const CacheLine::Ops ISSUING_OPS{IssueClean, IssueCleanInvalidate, IssueBarrier};

class CacheRoadTest : public FrontDoorTest {
protected:
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        g_processor = ProcessorOps();
        if (g_processor == nullptr) {
            GTEST_SKIP() << "this processor leaves cache maintenance to the kernel";
        }
        g_issued.clear();
        m_previous = CacheLine::InstallOps(&ISSUING_OPS);
    }
    void TearDown() override
    {
        if (m_previous != nullptr) {
            CacheLine::InstallOps(m_previous);
        }
        FrontDoorTest::TearDown();
    }

    const CacheLine::Ops* m_previous = nullptr;
};

struct RoadCase {
    const char* name;
    bool invalidate;
    uint64_t offset;  // 0 and length 0: the whole buffer
    uint64_t length;
    const char* instruction;
};

TEST_F(CacheRoadTest, OneInstructionPerLineThenTheBarrier)
{
    BufferRef buffer = Rgba(64);  // 16384 bytes
    ASSERT_NE(buffer, nullptr);
    const uintptr_t first = reinterpret_cast<uintptr_t>(Bytes(buffer));
    const RoadCase cases[] = {
        {"whole invalidate", true, 0, 0, "clean+invalidate"},
        {"whole clean", false, 0, 0, "clean"},
        {"range invalidate from inside a line", true, 100, 200, "clean+invalidate"},
        {"range clean from inside a line", false, 100, 200, "clean"},
        {"one byte", false, 4095, 1, "clean"},
    };
    for (const RoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_issued.clear();
        bool whole = c.length == 0;
        int32_t status = whole ? (c.invalidate ? buffer->CacheInvalidate() : buffer->CacheClean())
                               : (c.invalidate ? buffer->CacheInvalidateLocal(c.offset, c.length)
                                               : buffer->CacheCleanLocal(c.offset, c.length));
        ASSERT_EQ(status, OK);
        uint64_t start = whole ? 0 : c.offset;
        uint64_t end = whole ? buffer->GetSize() : c.offset + c.length;
        uintptr_t line = (first + start) & ~(CacheLine::LINE_SIZE - 1);
        std::vector<Issued> expected;
        for (; line < first + end; line += CacheLine::LINE_SIZE) {
            expected.push_back({c.instruction, line});
        }
        expected.push_back({"barrier", 0});
        ASSERT_EQ(g_issued.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(g_issued[i].instruction, expected[i].instruction) << i;
            ASSERT_EQ(g_issued[i].line, expected[i].line) << i;
        }
    }
}

// A processor whose smallest data line is shorter than the walk's step hands
// every range to the kernel.
struct LineCase {
    uint64_t smallestLine;
    bool userSpace;
};

TEST_F(CacheRoadTest, ALineShorterThanTheStepTakesTheKernelSync)
{
    BufferRef buffer = Rgba(64);
    ASSERT_NE(buffer, nullptr);
    const int32_t fd = buffer->GetSharedFd();
    for (const LineCase& c : {LineCase{16, false}, LineCase{32, false}, LineCase{64, true}, LineCase{128, true}}) {
        SCOPED_TRACE(c.smallestLine);
        const CacheLine::Ops lines{IssueClean, IssueCleanInvalidate, IssueBarrier, c.smallestLine};
        m_log.Clear();
        g_issued.clear();
        CacheLine::InstallOps(&lines);
        EXPECT_EQ(m_log.Contains("UserSpaceOps"), !c.userSpace);
        if (!c.userSpace) {
            EXPECT_TRUE(m_log.Contains("smallest data cache line is " + std::to_string(c.smallestLine) +
                                       " bytes, below the 64 the line loop walks: the kernel maintains the caches"));
        }
        uint64_t syncs = Sim().SyncCount(fd);
        uint64_t localSyncs = Sim().LocalSyncCount(fd);
        EXPECT_EQ(buffer->CacheInvalidate(), OK);
        EXPECT_EQ(buffer->CacheCleanLocal(64, 256), OK);
        EXPECT_EQ(Sim().SyncCount(fd), syncs + (c.userSpace ? 0 : 1));
        EXPECT_EQ(Sim().LocalSyncCount(fd), localSyncs + (c.userSpace ? 0 : 1));
        EXPECT_EQ(g_issued.empty(), !c.userSpace);
        CacheLine::InstallOps(&ISSUING_OPS);
    }
}

}  // namespace
}  // namespace CambufTest
