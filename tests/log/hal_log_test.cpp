/*
 * Checks the logging macros from the outside: a test sets gHalLogLevel, logs through the macros or
 * library code, and compares the lines that m_log captured. The messages carry a number in angle
 * brackets after a name, and the tests use it to tell which statement produced a line. Tests that
 * depend on what a process logs first, such as the start of the domain sequence, begin with
 * IN_FRESH_PROCESS. The last test goes beyond the text and compares a line's dictionary record
 * with the library's ELF file on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <string>
#include <vector>

#include "camera_buffer_status.h"
#include "fresh_process.h"
#include "image_format/image_format_calc.h"
#include "image_property.h"
#include "log/hal_log.h"
#include "log_fixture.h"
#include "memory/camera_buf_heap.h"
#include "platform_fixture.h"
#include "usage.h"

HAL_LOG_TAG("HalLogTest");

namespace {

using CambufTest::LogFixture;
using CambufTest::PlatformFixture;

// The number in angle brackets identifies the level for HalLogGateTest, which reads a single
// character, so the ids must stay one digit long. Fatal comes last and has id 6.
void LogOneOfEach()
{
    CAM_LOGE("LogOneOfEach<1>: error %{public}d", 1);
    CAM_LOGW("LogOneOfEach<2>: warn %{public}d", 2);
    CAM_LOGI("LogOneOfEach<3>: info %{public}d", 3);
    CAM_LOGD("LogOneOfEach<4>: debug %{public}d", 4);
    CAM_LOGV("LogOneOfEach<5>: verbose %{public}d", 5);
    CAM_LOGF("LogOneOfEach<6>: fatal %{public}d", 6);
}

// Counts how often a log argument was really evaluated. Nothing resets it, so a test that expects
// 0 relies on no earlier evaluation in the process.
int g_evaluations = 0;
int CountEvaluation()
{
    return ++g_evaluations;
}

// The failed check reports its condition and return value as source text, so respelling either of
// them here changes the message that FailedCheckLogsConditionAndValueAndReturns looks for.
int32_t CheckedHalf(int32_t value)
{
    CAM_CHECK_RETURN_RET("CheckedHalf<40>", value < 0, HalCamera::ERR_BAD_VALUE);
    return value / 2;
}

class HalLogGateTest : public LogFixture, public ::testing::WithParamInterface<std::pair<int32_t, std::vector<int>>> {};

TEST_P(HalLogGateTest, EmitsExactlyTheLevelsTheGateAllows)
{
    gHalLogLevel = GetParam().first;
    LogOneOfEach();
    std::vector<int> emitted;
    for (const auto& line : m_log.Lines()) {
        // Takes the character after the first '<' and turns it into a number: "LogOneOfEach<3>:
        // info 3" gives 3. The task id prefix holds no '<', so it does not disturb the search.
        emitted.push_back(line.text[line.text.find('<') + 1] - '0');
    }
    // Compares the order as well as the set, so a line that is lost, doubled or moved fails the
    // test.
    EXPECT_EQ(emitted, GetParam().second);
}

// Each pair is a gate level and the ids that must pass it. Level 2 lets error and warning through,
// giving 1, 2 and 6; fatal passes even at level 0.
INSTANTIATE_TEST_SUITE_P(Levels, HalLogGateTest,
                         ::testing::Values(std::make_pair(0, std::vector<int>{6}),
                                           std::make_pair(1, std::vector<int>{1, 6}),
                                           std::make_pair(2, std::vector<int>{1, 2, 6}),
                                           std::make_pair(3, std::vector<int>{1, 2, 3, 6}),
                                           std::make_pair(4, std::vector<int>{1, 2, 3, 4, 6}),
                                           std::make_pair(5, std::vector<int>{1, 2, 3, 4, 5, 6})));

TEST_F(LogFixture, LineCarriesTaskIdLevelTagAndPlainText)
{
    // The public and private markers must vanish from the captured text while the rest of each
    // conversion still works: %#lx turns 0x1fUL into "0x1f", and the private argument shows as
    // "x".
    CAM_LOGW("Shape<7>: [%{public}s]value(%{public}#lx) name(%{private}s)", LOG_MODULE_CBA, 0x1fUL, "x");
    auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_WARN);
    EXPECT_EQ(lines[0].tag, "HalLogTest");
    EXPECT_EQ(lines[0].text, "T:" + std::to_string(HalCamera::Log::TaskId()) + " Shape<7>: [CBA]value(0x1f) name(x)");
}

TEST_F(LogFixture, SuppressedMessageEvaluatesNoArgumentAndKeepsTheDomain)
{
    CAM_LOGE("Gate<1>: before");
    // Level 0 holds back errors, so the next statement must neither log nor call CountEvaluation.
    gHalLogLevel = 0;
    CAM_LOGE("Gate<2>: %{public}d", CountEvaluation());
    EXPECT_EQ(g_evaluations, 0);
    gHalLogLevel = 4;
    CAM_LOGE("Gate<3>: after");
    auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Two neighbouring messages of one tag differ in domain. Had the suppressed message taken a
    // turn, the third would have come round to the domain of the first and the two would be equal.
    EXPECT_NE(lines[0].domain, lines[1].domain) << "the suppressed message moved the domain flag";
}

// "Function<line>" of a captured line.
std::string Site(const HiLogHost::CapturedLine& line)
{
    // Skips the task id up to the first space, then keeps the text through the first '>'. "T:12
    // GetFbcdSize<635>: ..." gives "GetFbcdSize<635>".
    size_t start = line.text.find(' ') + 1;
    return line.text.substr(start, line.text.find('>') + 1 - start);
}

// The messages of one tag form one sequence, whichever of the tag's files
// logs them; another tag's messages do not move it. Calc of 788 without a
// raw depth logs from the limit reader, the calculators' log and the limit
// reader again, all under the tag of the format calculation.
TEST_F(PlatformFixture, DomainsAlternatePerTag)
{
    // The expected sequence starts at DOMAIN_EVEN, which holds only if neither tag has logged
    // before in this process.
    IN_FRESH_PROCESS();
    CAM_LOGE("Domain<1>: test file");
    HalCamera::ImageProperty prop(64, 64, 788);
    (void)HalCamera::ImageFormatCalc::Calc(HalCamera::Usage(0), prop);
    CAM_LOGE("Domain<2>: test file");
    CAM_LOGE("Domain<3>: test file");
    std::vector<unsigned> ours;
    std::vector<std::string> calcSites;
    std::vector<unsigned> calcDomains;
    for (const auto& line : m_log.Lines()) {
        if (line.tag == "HalLogTest") {
            ours.push_back(line.domain);
        } else if (line.tag == "CameraBuffer-ImgFormatCalc") {
            calcSites.push_back(Site(line));
            calcDomains.push_back(line.domain);
        }
    }
    using HalCamera::Log::DOMAIN_EVEN;
    using HalCamera::Log::DOMAIN_ODD;
    // The three messages of the calculation fall between the first and second of these. With one
    // sequence shared by both tags, this list would read even, even, odd.
    EXPECT_EQ(ours, (std::vector<unsigned>{DOMAIN_EVEN, DOMAIN_ODD, DOMAIN_EVEN}));
    ASSERT_EQ(calcSites,
              (std::vector<std::string>{"LoadMaxAllocBufSize<989>", "GetFbcdSize<635>", "LoadMaxAllocBufSize<989>"}));
    EXPECT_EQ(calcDomains, (std::vector<unsigned>{DOMAIN_EVEN, DOMAIN_ODD, DOMAIN_EVEN}));
}

TEST_F(LogFixture, FailedCheckLogsConditionAndValueAndReturns)
{
    EXPECT_EQ(CheckedHalf(8), 4);
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_EQ(CheckedHalf(-1), HalCamera::ERR_BAD_VALUE);
    auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
    // The leading space ties the match to the end of the task id prefix, so nothing may stand
    // between that prefix and the function name.
    EXPECT_NE(lines[0].text.find(" CheckedHalf<40>: value < 0 is true, return HalCamera::ERR_BAD_VALUE!"),
              std::string::npos)
        << lines[0].text;
}

// Reads a named section of an ELF file from disk.
std::string ReadElfSection(const std::string& path, const std::string& name)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes and ends here too, so the caller sees an empty
    // string instead of a read past the buffer.
    if (bytes.size() < sizeof(Elf64_Ehdr)) {
        return "";
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    // Section names are offsets into one string table, which is itself a section; e_shstrndx says
    // which one.
    const char* names = bytes.data() + sections[header->e_shstrndx].sh_offset;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (name == names + sections[i].sh_name) {
            return std::string(bytes.data() + sections[i].sh_offset, sections[i].sh_size);
        }
    }
    return "";
}

TEST_F(PlatformFixture, DictionaryRecordLocatesTheFormatInTheLibrary)
{
    IN_FRESH_PROCESS();
    (void)HalCamera::CameraBufHeap::Instance();  // no configuration file: "file open failed!"
    auto lines = m_log.Matching("GetCmaBufSupport<47>: file open failed!");
    ASSERT_EQ(lines.size(), 1u);

    Dl_info library{};
    // dladdr returns 0 on failure. On success it names the file that BuildIdPrefix was loaded
    // from, so the section is read from the same binary that logged the line.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&HalCamera::Log::BuildIdPrefix), &library), 0);
    std::string section = ReadElfSection(library.dli_fname, "_hilog_");
    // Also catches a section that was not found, because an empty string has size 0 and no offset
    // is below that.
    ASSERT_LT(lines[0].dict.formatOffset, section.size());
    EXPECT_STREQ(section.c_str() + lines[0].dict.formatOffset, "T:%{public}u GetCmaBufSupport<47>: file open failed!");
    // The note is the 16-byte header (sizes, type, "GNU") followed by the id.
    std::string note = ReadElfSection(library.dli_fname, ".note.gnu.build-id");
    // 16 header bytes plus the 4 id bytes used below.
    ASSERT_GE(note.size(), 20u);
    const auto* id = reinterpret_cast<const unsigned char*>(note.data() + 16);
    // The first id byte becomes the highest: bytes 12 34 ab cd give 0x1234abcd.
    uint32_t expected = (uint32_t{id[0]} << 24) | (uint32_t{id[1]} << 16) | (uint32_t{id[2]} << 8) | id[3];
    EXPECT_EQ(lines[0].dict.buildId, expected);
}

}  // namespace
