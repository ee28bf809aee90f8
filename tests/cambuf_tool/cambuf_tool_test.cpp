// The cambuf tool: number and line parsing, the batch answers against the
// library, and the usage errors with their exit status.
#include <gtest/gtest.h>
#include <json/json.h>

#include <iterator>
#include <sstream>

#include "batch.h"
#include "hal_repository_path.h"
#include "dispatch.h"
#include "image_format/image_format_calc.h"
#include "number_parse.h"
#include "platform_fixture.h"
#include "tool_streams.h"

namespace Cambuf {
int FormatsCommand(const Args& args, CommandIo& io);
int LayoutCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace CambufTest {
namespace {

struct NumberCase {
    const char* text;
    bool valid;
    uint64_t value;
};

TEST(CambufNumbers, DecimalOrPrefixedHexadecimal)
{
    const NumberCase cases[] = {
        {"0", true, 0},
        {"1920", true, 1920},
        {"0x780", true, 0x780},
        {"0X1f", true, 0x1F},
        {"18446744073709551615", true, UINT64_MAX},
        {"0xffffffffffffffff", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"0x10000000000000000", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"12a", false, 0},
        {"0xg", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
    };
    for (const NumberCase& c : cases) {
        uint64_t value = 7;
        EXPECT_EQ(Cambuf::ParseU64(std::string(c.text), value), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, 7U) << "a refused number leaves the value: " << c.text;
        }
    }
    uint32_t narrow = 0;
    EXPECT_TRUE(Cambuf::ParseU32(std::string("4294967295"), narrow));
    EXPECT_EQ(narrow, UINT32_MAX);
    EXPECT_FALSE(Cambuf::ParseU32(std::string("0x100000000"), narrow));
}

struct DimensionCase {
    const char* text;
    bool valid;
    uint32_t width;
    uint32_t height;
};

TEST(CambufNumbers, Dimensions)
{
    const DimensionCase cases[] = {
        {"1920x1080", true, 1920, 1080}, {"0x780x0x438", true, 1920, 1080},
        {"4000X3000", true, 4000, 3000}, {"0x780x1080", true, 1920, 1080},
        {"1x0x10", true, 1, 16},         {"1920", false, 0, 0},
        {"1920x", false, 0, 0},          {"x1080", false, 0, 0},
        {"1920x1080x1", false, 0, 0},    {"4294967296x1", false, 0, 0},
        {"1x4294967296", false, 0, 0},   {"1920*1080", false, 0, 0},
    };
    for (const DimensionCase& c : cases) {
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_EQ(Cambuf::ParseDimensions(c.text, width, height), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        }
    }
}

struct LineCase {
    const char* line;
    const char* error;  // nullptr when the line parses
};

TEST(CambufBatch, LineParsing)
{
    const LineCase cases[] = {
        {"269 1920 1080 0", nullptr},
        {"0x10d\t0x780 0x438   0x10\r", nullptr},
        {"  269 1920 1080 18446744073709551615  ", nullptr},
        {"", "expected FORMAT WIDTH HEIGHT USAGE"},
        {"269 1920 1080", "expected FORMAT WIDTH HEIGHT USAGE"},
        {"269 1920 1080 0 0", "expected FORMAT WIDTH HEIGHT USAGE, found more fields"},
        {"nv21 1920 1080 0", "FORMAT is not a decimal or 0x-hexadecimal number"},
        {"269 -1 1080 0", "WIDTH is not a decimal or 0x-hexadecimal number"},
        {"269 1920 1080 0x", "USAGE is not a decimal or 0x-hexadecimal number"},
        {"4294967296 1 1 0", "FORMAT does not fit 32 bits"},
        {"269 1 4294967296 0", "HEIGHT does not fit 32 bits"},
    };
    for (const LineCase& c : cases) {
        Cambuf::LayoutInput input{};
        const char* error = Cambuf::ParseBatchLine(c.line, c.line + std::strlen(c.line), input);
        if (c.error == nullptr) {
            EXPECT_EQ(error, nullptr) << c.line << ": " << error;
        } else {
            ASSERT_NE(error, nullptr) << c.line;
            EXPECT_STREQ(error, c.error) << c.line;
        }
    }
}

std::vector<Json::Value> ParseJsonLines(const std::string& text)
{
    std::vector<Json::Value> values;
    std::istringstream lines(text);
    std::string line;
    Json::CharReaderBuilder builder;
    while (std::getline(lines, line)) {
        Json::Value value;
        std::string errors;
        std::istringstream stream(line);
        EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << line << ": " << errors;
        values.push_back(value);
    }
    return values;
}

uint64_t U64(const Json::Value& value, const char* key)
{
    EXPECT_TRUE(value[key].isUInt64()) << key;
    return value[key].asUInt64();
}

class CambufBatchTest : public PlatformFixture {};

// Every answer is what the library gives for that input, failures included.
TEST_F(CambufBatchTest, AnswersAreWhatTheLibraryComputes)
{
    struct Input {
        uint32_t format;
        uint32_t width;
        uint32_t height;
        uint64_t usage;
    };
    const Input inputs[] = {{269, 1920, 1080, 0},        {784, 1920, 1080, 0},         {260, 1920, 1080, 0},
                            {261, 16384, 16384, 0},      {788, 4000, 3000, 0x3000000}, {809, 1921, 1079, 0x800},
                            {268, 33, 17, 0x8000000000}, {265, 536870912, 1, 0}};
    std::string text;
    for (const Input& in : inputs) {
        text += std::to_string(in.format) + " " + std::to_string(in.width) + " " + std::to_string(in.height) + " " +
                std::to_string(in.usage) + "\n";
    }
    InputStream input(text);
    CapturedStream output;
    EXPECT_EQ(Cambuf::RunBatch(input.File(), output.File()), 0U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), std::size(inputs));

    for (size_t i = 0; i < answers.size(); ++i) {
        const Input& in = inputs[i];
        const Json::Value& answer = answers[i];
        SCOPED_TRACE(std::to_string(in.format) + " " + std::to_string(in.width) + "x" + std::to_string(in.height));
        HalCamera::Usage usage(in.usage);
        HalCamera::ImageProperty prop(in.width, in.height, in.format);
        int32_t status = HalCamera::ImageFormatCalc::Calc(usage, prop);
        EXPECT_EQ(U64(answer, "format"), in.format);
        EXPECT_EQ(U64(answer, "width"), in.width);
        EXPECT_EQ(U64(answer, "height"), in.height);
        EXPECT_EQ(U64(answer, "usage"), in.usage);
        EXPECT_EQ(answer["status"].asInt(), status);
        EXPECT_EQ(U64(answer, "stride"), prop.stride);
        EXPECT_EQ(U64(answer, "byteStride"), prop.byteStride);
        EXPECT_EQ(U64(answer, "size"), prop.size);
        EXPECT_EQ(U64(answer, "uStride"), prop.uStride);
        EXPECT_EQ(U64(answer, "vStride"), prop.vStride);
        EXPECT_EQ(U64(answer, "uOffset"), prop.uOffset);
        EXPECT_EQ(U64(answer, "vOffset"), prop.vOffset);
        ASSERT_TRUE(answer["offsetVec"].isArray());
        std::vector<uint32_t> offsets;
        for (const Json::Value& offset : answer["offsetVec"]) {
            offsets.push_back(offset.asUInt());
        }
        EXPECT_EQ(offsets, prop.GetOffsetVec());
        EXPECT_EQ(U64(answer, "getStride"), HalCamera::ImageFormatCalc::GetStride(in.width, in.format, usage));
        EXPECT_EQ(U64(answer, "getSize"), HalCamera::ImageFormatCalc::GetSize(in.width, in.height, in.format, usage));
    }
    // The failures are the library's own: no calculator, and the limit.
    EXPECT_EQ(answers[2]["status"].asInt(), HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(answers[3]["status"].asInt(), HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(U64(answers[3], "size"), 1073741824U);
}

TEST_F(CambufBatchTest, MalformedLinesAreAnsweredAndTheBatchContinues)
{
    InputStream input("269 1920 1080 0\nbad line\n\n\"quoted\" 1 2 3\n269 16 16 0x10");
    CapturedStream output;
    EXPECT_EQ(Cambuf::RunBatch(input.File(), output.File()), 3U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), 5U);
    EXPECT_EQ(U64(answers[0], "size"), 3133440U);
    EXPECT_EQ(U64(answers[1], "line"), 2U);
    EXPECT_EQ(answers[1]["input"].asString(), "bad line");
    EXPECT_EQ(answers[1]["error"].asString(), "FORMAT is not a decimal or 0x-hexadecimal number");
    EXPECT_EQ(U64(answers[2], "line"), 3U);
    EXPECT_EQ(answers[3]["input"].asString(), "\"quoted\" 1 2 3");
    // The last line needs no newline.
    EXPECT_EQ(U64(answers[4], "usage"), 16U);
    EXPECT_FALSE(answers[4].isMember("error"));
}

TEST_F(CambufBatchTest, LinesLongerThanTheReadBufferAreAnswered)
{
    std::string longLine(3 << 20, ' ');
    longLine += "269 16 16 0";
    InputStream input(longLine + "\n269 1920 1080 0\n");
    CapturedStream output;
    EXPECT_EQ(Cambuf::RunBatch(input.File(), output.File()), 0U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(U64(answers[0], "width"), 16U);
    EXPECT_EQ(U64(answers[1], "size"), 3133440U);
}

class CambufCommandTest : public PlatformFixture {
protected:
    ToolRun Run(const Cambuf::Args& args, const std::string& stdinText = "")
    {
        static const Cambuf::Command COMMANDS[] = {
            {"formats", "[WIDTHxHEIGHT] [--usage U]", "formats", Cambuf::FormatsCommand},
            {"layout", "FORMAT WIDTHxHEIGHT [--usage U] [--json] | --batch", "layout", Cambuf::LayoutCommand},
        };
        InputStream input(stdinText);
        CapturedStream out;
        CapturedStream err;
        Cambuf::CommandIo io{input.File(), out.File(), err.File()};
        int status = Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), args, io);
        return {status, out.Text(), err.Text()};
    }
};

TEST_F(CambufCommandTest, UsageErrorsExitWithTwoAndOneLine)
{
    const Cambuf::Args cases[] = {
        {},
        {"bogus"},
        {"--hal-log-level"},
        {"--hal-log-level", "x", "formats"},
        {"--hal-log-level", "4"},
        {"layout"},
        {"layout", "269"},
        {"layout", "26x", "1920x1080"},
        {"layout", "269", "1920"},
        {"layout", "269", "1920x1080", "extra"},
        {"layout", "269", "1920x1080", "--usage"},
        {"layout", "269", "1920x1080", "--usage", "-1"},
        {"layout", "269", "1920x1080", "--verbose"},
        {"layout", "--batch", "269"},
        {"formats", "1x1", "2x2"},
        {"formats", "--usage"},
        {"formats", "1920"},
        {"formats", "--all"},
    };
    for (const Cambuf::Args& args : cases) {
        std::string joined;
        for (const std::string& arg : args) {
            joined += arg + " ";
        }
        ToolRun run = Run(args);
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << joined;
        EXPECT_EQ(run.out, "") << joined;
        ASSERT_FALSE(run.err.empty()) << joined;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << joined << ": " << run.err;
        EXPECT_EQ(run.err.rfind("cambuf", 0), 0U) << run.err;
    }
}

TEST_F(CambufCommandTest, HelpExitsWithZero)
{
    ToolRun run = Run({"--help"});
    EXPECT_EQ(run.status, Cambuf::EXIT_OK);
    EXPECT_NE(run.out.find("layout FORMAT WIDTHxHEIGHT"), std::string::npos);
    EXPECT_NE(run.out.find("formats"), std::string::npos);
    ToolRun layoutHelp = Run({"layout", "--help"});
    EXPECT_EQ(layoutHelp.status, Cambuf::EXIT_OK);
    EXPECT_EQ(layoutHelp.out.rfind("usage: cambuf layout", 0), 0U);
}

TEST_F(CambufCommandTest, LayoutJsonTakesHexadecimalEverywhere)
{
    ToolRun run = Run({"layout", "0x10d", "0x780x0x438", "--usage", "0x10", "--json"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
    std::vector<Json::Value> answers = ParseJsonLines(run.out);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(U64(answers[0], "format"), 269U);
    EXPECT_EQ(U64(answers[0], "usage"), 16U);
    EXPECT_EQ(U64(answers[0], "size"), 3112960U);  // 3,112,320 rounded to 4096
    EXPECT_EQ(U64(answers[0], "getSize"), 3112320U);
}

TEST_F(CambufCommandTest, LayoutTextShowsStatusAndBothAnswers)
{
    ToolRun run = Run({"layout", "777", "1920x1080"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK);
    EXPECT_NE(run.out.find("Yuv422I_10Bits_Uncomp_Plus_1_16_C<2>"), std::string::npos);
    EXPECT_NE(run.out.find("status      0 (OK)"), std::string::npos);
    EXPECT_NE(run.out.find("offsetVec   [0, 8294400]"), std::string::npos);
    EXPECT_NE(run.out.find("size        8814592"), std::string::npos);
    EXPECT_NE(run.out.find("GetSize     4665600"), std::string::npos);

    ToolRun failed = Run({"layout", "258", "16x16"});
    EXPECT_EQ(failed.status, Cambuf::EXIT_OK);
    EXPECT_NE(failed.out.find("(no calculator)"), std::string::npos);
    EXPECT_NE(failed.out.find("status      -2147414270 (ERR_CAMERA_BUFFER_INVALID_PARAM)"), std::string::npos);
}

TEST_F(CambufCommandTest, FormatsListsEveryCodeAndTheAliases)
{
    ToolRun run = Run({"formats"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK);
    std::istringstream lines(run.out);
    std::string line;
    size_t rows = 0;
    std::string row260;
    std::string row268;
    while (std::getline(lines, line)) {
        unsigned code = 0;
        // Rows start with the code right-aligned in five columns.
        if (line.rfind("  ", 0) == 0 && std::sscanf(line.c_str(), "%u", &code) == 1) {
            ++rows;
            row260 = (code == 260) ? line : row260;
            row268 = (code == 268) ? line : row268;
        }
    }
    EXPECT_EQ(rows, 55U);
    EXPECT_NE(row260.find("none"), std::string::npos) << row260;
    EXPECT_NE(row268.find("Yuv420SP_C<1> as 269"), std::string::npos) << row268;
    EXPECT_NE(row268.find("3133440"), std::string::npos) << row268;

    ToolRun withBit6 = Run({"formats", "64x64", "--usage", "0x40"});
    ASSERT_EQ(withBit6.status, Cambuf::EXIT_OK);
    EXPECT_NE(withBit6.out.find("  260  Yuv420SP_C<1> as 269"), std::string::npos) << withBit6.out;
}

// PlatformFixture's HAL repository holds no configuration file.
TEST_F(CambufCommandTest, BatchWithoutConfigurationUsesTheDefaultLimitOnce)
{
    ToolRun run = Run({"layout", "--batch"}, "261 8192 8192 0\n261 16384 16384 0\n");
    EXPECT_EQ(run.status, Cambuf::EXIT_OK);
    EXPECT_EQ(run.err.rfind("cambuf layout: no ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find("using the default limit 0x20000000\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\"size\":268435456"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"status\":-2147414270"), std::string::npos) << "16384x16384x4 is over 512 MiB";
    EXPECT_FALSE(m_log.Contains("load Config failed!")) << "the library found a configuration";
    EXPECT_EQ(GetHalRepositoryPath(), m_root.Path() + "/hal") << "the repository is restored";
}

}  // namespace
}  // namespace CambufTest
