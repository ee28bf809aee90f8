// The size limit from the configuration file: read once when the file opens,
// looked for on every Calc while it is missing. Each case runs in its own
// process, so the first load is observable.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fresh_process.h"
#include "layout_test_support.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

constexpr const char LOAD_FAILED[] = "LoadMaxAllocBufSize<989>: load Config failed!";
constexpr const char SCAN_FAILED[] = "LoadMaxAllocBufSize<1003>: sscanf_s fail:";
constexpr uint64_t DEFAULT_LIMIT = 0x20000000;

class MaxAllocBufSizeTest : public PlatformFixture {
protected:
    void WriteLimit(const std::string& value) const { WriteConfig(R"({"MaxIonAllocBuffSize": )" + value + "}"); }

    // An unaligned 8-bit row of this width: accepted exactly while the width
    // is within the limit (for limits that are multiples of 4096).
    static bool Accepts(uint32_t width) { return RunCalc(277, width, 1, 0x800).status == HalCamera::OK; }

    static void ExpectLimit(uint64_t limit)
    {
        EXPECT_TRUE(Accepts(static_cast<uint32_t>(limit))) << "limit 0x" << std::hex << limit;
        EXPECT_FALSE(Accepts(static_cast<uint32_t>(limit + 1))) << "limit 0x" << std::hex << limit;
    }
};

TEST_F(MaxAllocBufSizeTest, MissingFileIsLookedForTwicePerCalc)
{
    IN_FRESH_PROCESS();
    ExpectLimit(DEFAULT_LIMIT);
    // The accepted Calc looks twice, the refused one once before its check.
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 3U);
    m_log.Clear();
    ASSERT_EQ(RunCalc(269, 1920, 1080, 0).status, HalCamera::OK);
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 2U);

    // The file is picked up as soon as it exists, then never looked for again.
    WriteLimit(R"("1000")");
    m_log.Clear();
    ExpectLimit(0x1000);
    ASSERT_EQ(RunCalc(269, 16, 16, 0).status, HalCamera::OK);
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 0U);
}

TEST_F(MaxAllocBufSizeTest, MissingFileFailureIsAnErrorWithoutModule)
{
    IN_FRESH_PROCESS();
    RunCalc(269, 16, 16, 0);
    std::vector<HiLogHost::CapturedLine> lines = m_log.Matching(LOAD_FAILED);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "CameraBuffer-ImgFormatCalc");
    EXPECT_EQ(lines[0].text.find("[CBA]"), std::string::npos);
}

struct LimitText {
    const char* name;
    const char* value;
    uint64_t limit;
};

// The digits are hexadecimal whether or not they carry "0x".
TEST_F(MaxAllocBufSizeTest, ValueIsReadAsHexadecimal)
{
    IN_FRESH_PROCESS();
    const LimitText cases[] = {
        {"Plain", R"("20000000")", 0x20000000},
        {"Prefixed", R"("0x20000000")", 0x20000000},
        {"Small", R"("1000")", 0x1000},
        {"UpperCasePrefix", R"("0X2000")", 0x2000},
        {"DecimalNumberReadAsHex", "1000", 0x1000},
        {"LargerThanDefault", R"("40000000")", 0x40000000},
    };
    for (const LimitText& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                WriteLimit(c.value);
                bool ok = Accepts(static_cast<uint32_t>(c.limit)) && !Accepts(static_cast<uint32_t>(c.limit + 1));
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A value that is not a string or a non-negative integer counts as absent.
TEST_F(MaxAllocBufSizeTest, WrongTypesKeepTheDefault)
{
    IN_FRESH_PROCESS();
    const char* values[] = {"-5", "[1]", R"({"a": 1})", "true", "false", "null", R"("zz")"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(
            {
                WriteLimit(value);
                bool ok = Accepts(DEFAULT_LIMIT) && !Accepts(DEFAULT_LIMIT + 1) && m_log.Count(SCAN_FAILED) == 0 &&
                          m_log.Count(LOAD_FAILED) == 0;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(MaxAllocBufSizeTest, MissingKeyKeepsTheDefault)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"CmaBufferSupport": 1})");
    ExpectLimit(DEFAULT_LIMIT);
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 0U);
}

TEST_F(MaxAllocBufSizeTest, EmptyValueLogsTheScanFailureOnce)
{
    IN_FRESH_PROCESS();
    WriteLimit(R"("")");
    ExpectLimit(DEFAULT_LIMIT);
    EXPECT_EQ(m_log.Count("LoadMaxAllocBufSize<1003>: sscanf_s fail:-1"), 1U);
}

TEST_F(MaxAllocBufSizeTest, MalformedFileKeepsTheDefaultAndIsNeverReadAgain)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"MaxIonAllocBuffSize": "1000")");
    ExpectLimit(DEFAULT_LIMIT);
    WriteLimit(R"("1000")");
    ExpectLimit(DEFAULT_LIMIT);
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 0U);
    EXPECT_EQ(m_log.Count(SCAN_FAILED), 0U);
}

TEST_F(MaxAllocBufSizeTest, LimitIsLoadedOnce)
{
    IN_FRESH_PROCESS();
    WriteLimit(R"("1000")");
    ExpectLimit(0x1000);
    WriteLimit(R"("20000000")");
    ExpectLimit(0x1000);
}

TEST_F(MaxAllocBufSizeTest, ConcurrencyFirstCallsSeeTheConfiguredLimit)
{
    IN_FRESH_PROCESS();
    WriteLimit(R"("1000")");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&wrong] {
            for (int round = 0; round < 50; ++round) {
                if (!Accepts(4096) || Accepts(4097)) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MaxAllocBufSizeTest, ConcurrencyMissingFileIsLookedForByEveryCalc)
{
    IN_FRESH_PROCESS();
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20;
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([] {
            for (int round = 0; round < ROUNDS; ++round) {
                RunCalc(269, 64, 64, 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(m_log.Count(LOAD_FAILED), 2U * THREADS * ROUNDS);
}

}  // namespace
}  // namespace CambufTest
