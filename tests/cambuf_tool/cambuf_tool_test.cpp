// The cambuf tool: number and line parsing, the batch answers against the
// library, and the usage errors with their exit status.
#include <gtest/gtest.h>
#include <json/json.h>

#include <iterator>
#include <map>
#include <sstream>

#include "batch.h"
#include "camera_buffer_library_version.h"
#include "camera_buffer_status.h"
#include "camera_buffer_version.h"
#include "command_fixture.h"
#include "hal_repository_path.h"
#include "image_format/image_format_calc.h"
#include "number_parse.h"
#include "platform_fixture.h"
#include "tool_streams.h"

namespace CambufTest {
namespace {

// The value counts only when valid is true. Refused texts carry a 0 that is not compared.
struct NumberCase {
    const char* text;
    bool valid;
    uint64_t value;
};

TEST(CambufNumbers, DecimalOrPrefixedHexadecimal)
{
    // The largest 64-bit value is accepted in both bases and one more is refused in both, so
    // overflow must be detected and not wrapped. A bare prefix, signs, spaces on either side and
    // trailing letters are refused too: the whole text has to be the number.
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
        // Starts at 7 so that a refused parse which still wrote to its output would show.
        uint64_t value = 7;
        EXPECT_EQ(Cambuf::ParseU64(std::string(c.text), value), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, 7U) << "a refused number leaves the value: " << c.text;
        }
    }
    uint32_t narrow = 0;
    // 4294967295 is the largest value of 32 bits. The hexadecimal number below is one more, and
    // must be refused instead of being cut down to 0.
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
    // The letter x is both separator and part of the prefix. In "0x780x0x438" the x after the
    // leading 0 belongs to the prefix and the next one separates, giving 1920 and 1080. In
    // "1x0x10" the first x separates, giving 1 and 16. Each side must also fit 32 bits, so
    // 4294967296 is refused on either side.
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
        // After a refusal the test makes no demand on the two outputs.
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
    // Fields may be separated by runs of spaces or tabs, and blanks or a carriage return at the
    // ends are ignored. The messages are specific where they can be: a bad field is named, a
    // number too large for 32 bits is told apart from a malformed one, and a wrong field count
    // shows the expected form.
    const LineCase cases[] = {
        {"269 1920 1080 0", nullptr},
        {"0x10d\t0x780 0x438   0x10\r", nullptr},
        {"  269 1920 1080 18446744073709551615  ", nullptr},
        {"269 1920x1080 0x10", nullptr},
        {"269 0x780x0x438 0", nullptr},
        {"", "expected FORMAT WIDTH HEIGHT USAGE, or FORMAT WIDTHxHEIGHT USAGE"},
        {"269 1920 1080", "expected FORMAT WIDTH HEIGHT USAGE, or FORMAT WIDTHxHEIGHT USAGE"},
        {"269 1920x 0", "expected FORMAT WIDTH HEIGHT USAGE, or FORMAT WIDTHxHEIGHT USAGE"},
        {"nv21 1920x1080 0", "FORMAT is not a decimal or 0x-hexadecimal number"},
        {"269 1920x1080 -1", "USAGE is not a decimal or 0x-hexadecimal number"},
        {"269 1920 1080 0 0", "expected FORMAT WIDTH HEIGHT USAGE, found more fields"},
        {"nv21 1920 1080 0", "FORMAT is not a decimal or 0x-hexadecimal number"},
        {"269 -1 1080 0", "WIDTH is not a decimal or 0x-hexadecimal number"},
        {"269 1920 1080 0x", "USAGE is not a decimal or 0x-hexadecimal number"},
        {"4294967296 1 1 0", "FORMAT does not fit 32 bits"},
        {"269 1 4294967296 0", "HEIGHT does not fit 32 bits"},
    };
    for (const LineCase& c : cases) {
        Cambuf::LayoutInput input{};
        // The parser takes the line as a begin and end pointer, and returns null on success or the
        // message on failure.
        const char* error = Cambuf::ParseBatchLine(c.line, c.line + std::strlen(c.line), input);
        if (c.error == nullptr) {
            // The message part is evaluated only when the check fails, and then error is not null,
            // so printing it is fine.
            EXPECT_EQ(error, nullptr) << c.line << ": " << error;
        } else {
            ASSERT_NE(error, nullptr) << c.line;
            EXPECT_STREQ(error, c.error) << c.line;
        }
    }
    // The size as one word reads as the two numbers do.
    for (const char* line : {"0x10d 1920x1080 0x10", "0x10d 1920 1080 0x10"}) {
        Cambuf::LayoutInput input{};
        // Both spellings must fill the same input: 0x10d is 269 and 0x10 is 16.
        ASSERT_EQ(Cambuf::ParseBatchLine(line, line + std::strlen(line), input), nullptr) << line;
        EXPECT_EQ(input.format, 269u) << line;
        EXPECT_EQ(input.width, 1920u) << line;
        EXPECT_EQ(input.height, 1080u) << line;
        EXPECT_EQ(input.usage, 0x10u) << line;
    }
}

// Reads one JSON value from each line of output. A line that does not parse fails the test but
// still adds an entry, so the index of an answer keeps matching its line.
std::vector<Json::Value> ParseJsonLines(const std::string& text)
{
    std::vector<Json::Value> values;
    std::istringstream lines(text);
    std::string line;
    Json::CharReaderBuilder builder;
    while (std::getline(lines, line)) {
        Json::Value value;
        std::string errors;
        // Each line gets its own stream, so a value that runs over a line break is reported as an
        // error and not pieced together.
        std::istringstream stream(line);
        EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << line << ": " << errors;
        values.push_back(value);
    }
    return values;
}

// A missing key reads as a JSON null, which fails the type check here and names the key. A
// negative number or a string fails it as well.
uint64_t U64(const Json::Value& value, const char* key)
{
    EXPECT_TRUE(value[key].isUInt64()) << key;
    return value[key].asUInt64();
}

class CambufBatchTest : public PlatformFixture {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        // The limit is read as hexadecimal: 0x20000000 is 536870912 bytes. Read as decimal it
        // would be about 20 MB, and the 268435456-byte layout that a later test has accepted under
        // the same setting would be refused.
        WriteConfig("{\"MaxIonAllocBuffSize\": \"20000000\"}");
    }
};

// Every answer is what the library gives for that input; a refused layout
// carries its status and the library's reason, and no numbers.
TEST_F(CambufBatchTest, AnswersAreWhatTheLibraryComputes)
{
    struct Input {
        uint32_t format;
        uint32_t width;
        uint32_t height;
        uint64_t usage;
    };
    // The inputs mix plain layouts with awkward ones: format 260 has no calculator, 16384x16384
    // goes over the limit, 1921x1079 and 33x17 are odd sizes, and the usage 0x8000000000 does not
    // fit 32 bits.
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
    Cambuf::BatchCounts counts = Cambuf::RunBatch(input.File(), output.File());
    EXPECT_EQ(counts.lines, std::size(inputs));
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    // Must hold before the loop, which uses one index for both the inputs and the answers.
    ASSERT_EQ(answers.size(), std::size(inputs));

    uint64_t refused = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const Input& in = inputs[i];
        const Json::Value& answer = answers[i];
        SCOPED_TRACE(std::to_string(in.format) + " " + std::to_string(in.width) + "x" + std::to_string(in.height));
        HalCamera::Usage usage(in.usage);
        HalCamera::ImageProperty prop(in.width, in.height, in.format);
        // The expected answer comes from calling the library directly with the same input, so this
        // test checks that the tool passes numbers on unchanged, not the layout rules themselves.
        int32_t status = HalCamera::ImageFormatCalc::Calc(usage, prop);
        EXPECT_EQ(U64(answer, "format"), in.format);
        EXPECT_EQ(U64(answer, "width"), in.width);
        EXPECT_EQ(U64(answer, "height"), in.height);
        EXPECT_EQ(U64(answer, "usage"), in.usage);
        EXPECT_EQ(answer["status"].asString(), HalCamera::CameraBufferStatusName(status));
        // A refused input ends its checks here, because the number fields below exist only in
        // accepted answers.
        if (status != HalCamera::OK) {
            ++refused;
            EXPECT_FALSE(answer["refused"].asString().empty());
            EXPECT_FALSE(answer.isMember("size")) << "a refused layout shows no numbers";
            continue;
        }
        EXPECT_FALSE(answer.isMember("refused"));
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
        // getStride and getSize come from separate library calls and need not equal stride and
        // size. For format 269 at 1920x1080 with usage 0x10, getSize is 3112320 while size is
        // 3112960.
        EXPECT_EQ(U64(answer, "getStride"), HalCamera::ImageFormatCalc::GetStride(in.width, in.format, usage));
        EXPECT_EQ(U64(answer, "getSize"), HalCamera::ImageFormatCalc::GetSize(in.width, in.height, in.format, usage));
    }
    // Compared with the refusals counted in the loop, so the total follows the library if an input
    // changes sides.
    EXPECT_EQ(counts.refused, refused);
    // The refusals are the library's own: no calculator, and the limit.
    EXPECT_EQ(answers[2]["refused"].asString(), "failed! format(260) not define Calculator::Calc!");
    // 16384 * 16384 pixels of 4 bytes make 1073741824, twice the configured limit of 536870912.
    EXPECT_EQ(answers[3]["refused"].asString(), "buffer size is overflow (1073741824)");
    EXPECT_EQ(answers[3]["status"].asString(), "ERR_CAMERA_BUFFER_INVALID_PARAM (0x80010f02)");
}

TEST_F(CambufBatchTest, MalformedLinesAreAnsweredAndTheBatchContinues)
{
    // The third line holds quotation marks, which the tool has to escape when it repeats the line
    // inside a JSON string.
    InputStream input("269 1920 1080 0\nbad line\n\"quoted\" 1 2 3\n269 16 16 0x10");
    CapturedStream output;
    Cambuf::BatchCounts counts = Cambuf::RunBatch(input.File(), output.File());
    // Malformed lines count both as lines and as refused, so two good and two bad lines give 4 and
    // 2.
    EXPECT_EQ(counts.lines, 4U);
    EXPECT_EQ(counts.refused, 2U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), 4U);
    EXPECT_EQ(U64(answers[0], "size"), 3133440U);
    EXPECT_EQ(answers[1]["input"].asString(), "bad line");
    EXPECT_EQ(answers[1]["error"].asString(), "expected FORMAT WIDTH HEIGHT USAGE, or FORMAT WIDTHxHEIGHT USAGE");
    // The parsed text equals the input again, quotation marks included, which shows that the
    // escaping was right.
    EXPECT_EQ(answers[2]["input"].asString(), "\"quoted\" 1 2 3");
    // The last line needs no newline.
    EXPECT_EQ(U64(answers[3], "usage"), 16U);
    EXPECT_FALSE(answers[3].isMember("error"));
}

// Blank and comment lines ask nothing; every answer, accepted, refused or
// malformed, names the input line it answers.
TEST_F(CambufBatchTest, CommentsAndBlankLinesAreSkippedAndAnswersCarryTheirLineNumber)
{
    InputStream input(
        "# format width height usage\n"
        "269 1920 1080 0\n"
        "\n"
        "   \t\r\n"
        "  # an indented comment\n"
        "9999 16 16 0\n"
        "269 16 16 0 # a comment after the numbers is no number\n"
        "261 16384 16384 0\n"
        "#\n"
        "269 64 64 0");
    CapturedStream output;
    Cambuf::BatchCounts counts = Cambuf::RunBatch(input.File(), output.File());
    EXPECT_EQ(counts.lines, 5U);
    EXPECT_EQ(counts.refused, 3U);
    std::string text = output.Text();
    std::vector<Json::Value> answers = ParseJsonLines(text);
    ASSERT_EQ(answers.size(), 5U);
    const uint64_t lines[] = {2, 6, 7, 8, 10};
    std::istringstream rawLines(text);
    for (size_t i = 0; i < answers.size(); ++i) {
        std::string raw;
        std::getline(rawLines, raw);
        // The position of the key is checked on the raw text, because a parsed JSON object does
        // not keep the order its keys were written in.
        EXPECT_EQ(raw.rfind("{\"line\":" + std::to_string(lines[i]) + ",", 0), 0U) << "the number comes first: " << raw;
        EXPECT_EQ(U64(answers[i], "line"), lines[i]) << i;
    }
    EXPECT_EQ(answers[1]["refused"].asString(), "failed! format(9999) not define Calculator::Calc!");
    EXPECT_TRUE(answers[2].isMember("error"));
    EXPECT_EQ(answers[3]["refused"].asString(), "buffer size is overflow (1073741824)");
    // An image of 64x64 with half as much chroma as luma needs 6144 bytes, which takes two pages.
    EXPECT_EQ(U64(answers[4], "size"), 8192U);
}

// A layout the library accepts with a size of 0 says why.
TEST_F(CambufBatchTest, AcceptedLayoutWithoutSizeCarriesTheReason)
{
    // Format 257 requires a height of 1, so the first line gets no size and the second does.
    InputStream input("257 64 2 0\n257 64 1 0\n");
    CapturedStream output;
    // A size of 0 is no refusal: the library accepted the layout, and the reason goes into noSize
    // instead of refused.
    EXPECT_EQ(Cambuf::RunBatch(input.File(), output.File()).refused, 0U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(U64(answers[0], "size"), 0U);
    EXPECT_NE(answers[0]["noSize"].asString().find("must have height 1! height(2)"), std::string::npos)
        << answers[0]["noSize"].asString();
    // With the height of 1 the size is one full page, and noSize is left out.
    EXPECT_EQ(U64(answers[1], "size"), 4096U);
    EXPECT_FALSE(answers[1].isMember("noSize"));
}

TEST_F(CambufBatchTest, LinesLongerThanTheReadBufferAreAnswered)
{
    // 3 << 20 is 3145728, so 3 MiB of blanks stand before the numbers. A reader that cut the line
    // at the end of its buffer would answer the pieces separately and give more than two answers.
    std::string longLine(3 << 20, ' ');
    longLine += "269 16 16 0";
    InputStream input(longLine + "\n269 1920 1080 0\n");
    CapturedStream output;
    EXPECT_EQ(Cambuf::RunBatch(input.File(), output.File()).refused, 0U);
    std::vector<Json::Value> answers = ParseJsonLines(output.Text());
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(U64(answers[0], "width"), 16U);
    // The short line after the long one shows that reading goes on at the right place.
    EXPECT_EQ(U64(answers[1], "size"), 3133440U);
}

TEST_F(CambufCommandTest, UsageErrorsExitWithTwoAndOneLineNamingTheArgument)
{
    // One command line and a piece of text its message must hold, so that wording around the piece
    // may change.
    struct UsageCase {
        Cambuf::Args args;
        const char* named;  // what the message must name
    };
    // Some rows are pairs of rules. Log levels end at 5, so 6 and 9 are refused, while a 4 on its
    // own is accepted and the complaint is the missing command. A size given both as one word and
    // as an option is refused, and so is a width without a height. The smallest preview is
    // 640x480, tried with one less on each side.
    const UsageCase cases[] = {
        {{}, "no command"},
        {{"bogus"}, "'bogus'"},
        {{"--hal-log-level"}, "--hal-log-level"},
        {{"--hal-log-level", "x", "formats"}, "'x'"},
        {{"--hal-log-level", "4"}, "no command"},
        {{"--log"}, "--log needs a file name"},
        {{"formats", "--log", "--verbose"}, "--log needs a file name"},
        {{"--hal-log-level", "9", "formats"}, "bad --hal-log-level '9' (a number from 0 to 5)"},
        {{"layout", "269", "1x1", "--hal-log-level", "6"}, "'6' (a number from 0 to 5)"},
        {{"--hal-log-level", "-1", "formats"}, "'-1'"},
        {{"--frobnicate", "formats"}, "'--frobnicate'"},
        {{"help", "bogus"}, "'bogus'"},
        {{"layout"}, "FORMAT"},
        {{"layout", "269"}, "size"},
        {{"layout", "26x", "1920x1080"}, "'26x'"},
        {{"layout", "269", "1920x"}, "'1920x'"},
        {{"layout", "269", "1920", "10a0"}, "'10a0'"},
        {{"layout", "269", "1920x1080", "extra"}, "'extra'"},
        {{"layout", "269", "1920x1080", "--usage"}, "--usage"},
        {{"layout", "269", "1920x1080", "--usage", "-1"}, "'-1'"},
        {{"layout", "269", "1920x1080", "--width", "0"}, "once"},
        {{"layout", "269", "--width", "0"}, "--height"},
        {{"layout", "269", "1920x1080", "--svg", "--json"}, "--svg needs a file name"},
        {{"layout", "269", "1920x1080", "--svg"}, "--svg needs a file name"},
        {{"layout", "269", "1920x1080", "--usage", "--json"}, "--usage needs a number"},
        {{"layout", "--batch", "269"}, "--batch"},
        {{"formats", "1x1", "2x2"}, "'2x2'"},
        {{"formats", "--usage"}, "--usage"},
        {{"formats", "19x20x"}, "'19x20x'"},
        {{"formats", "--all"}, "'--all'"},
        {{"formats", "--width", "--wide"}, "--width needs a number"},
        {{"demo", "--preview", "1x1"}, "--preview 1x1 is too small: at least 640x480"},
        {{"demo", "--preview", "639x480"}, "at least 640x480"},
        {{"demo", "--preview", "640x479"}, "at least 640x480"},
        {{"demo", "--previews", "65"}, "--previews"},
        // A value never starts with "--": that is the next option.
        {{"demo", "--out", "--previews", "2"}, "--out needs a folder"},
        {{"demo", "--out=--previews"}, "--out needs a folder"},
        {{"layout", "269", "1920x1080", "--svg=--json"}, "--svg needs a file name"},
        {{"layout", "269", "1920x1080", "--usage="}, "--usage needs a number"},
        {{"--log=--quiet", "formats"}, "--log needs a file name"},
        {{"layout", "269", "1920x1080", "--json=1"}, "--json takes no value"},
        {{"formats", "--wide=yes"}, "--wide takes no value"},
        {{"layout", "269", "1920x1080", "--usage=0x1g"}, "bad usage '0x1g'"},
        {{"demo", "extra"}, "unexpected argument 'extra'"},
    };
    for (const UsageCase& c : cases) {
        // Joins the arguments so that a failure shows which command line it belongs to.
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += arg + " ";
        }
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << joined;
        // The output must stay empty, so that a script reading it does not mistake a complaint for
        // an answer.
        EXPECT_EQ(run.out, "") << joined;
        // Stops on an empty message, since the next check subtracts one from its length.
        ASSERT_FALSE(run.err.empty()) << joined;
        // The first line break must be the last character, which proves that the message is
        // exactly one line and is ended.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << joined << ": " << run.err;
        EXPECT_EQ(run.err.rfind("cambuf", 0), 0U) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << joined << ": " << run.err;
    }
}

TEST_F(CambufCommandTest, HelpAndVersionExitWithZero)
{
    // The three spellings must all succeed and print the same landmarks.
    for (const Cambuf::Args& args : {Cambuf::Args{"--help"}, Cambuf::Args{"help"}, Cambuf::Args{"-h"}}) {
        ToolRun run = Run(args);
        EXPECT_EQ(run.status, Cambuf::EXIT_OK);
        EXPECT_NE(run.out.find("layout FORMAT SIZE"), std::string::npos);
        EXPECT_NE(run.out.find("Exit status: 0"), std::string::npos) << "the exit statuses are documented";
        for (const char* level : {"0 to 5: 0 none, 1 errors, 2 also", "4 also debug lines (the default)", "--quiet"}) {
            EXPECT_NE(run.out.find(level), std::string::npos) << level;
        }
    }
    // Help wins over a usage error: "layout 269" without a size is refused in the test above, but
    // with -h added it prints the help and exits with 0.
    for (const Cambuf::Args& args :
         {Cambuf::Args{"layout", "--help"}, Cambuf::Args{"help", "layout"}, Cambuf::Args{"layout", "269", "-h"}}) {
        ToolRun run = Run(args);
        EXPECT_EQ(run.status, Cambuf::EXIT_OK);
        EXPECT_EQ(run.out, "usage: cambuf layout FORMAT SIZE [--usage U] [--json] | --batch\n  layout\n  details\n");
    }
    ToolRun version = Run({"--version"});
    EXPECT_EQ(version.status, Cambuf::EXIT_OK);
    EXPECT_EQ(version.out, std::string("cambuf ") + CAMERA_BUFFER_VERSION + " (camera_buffer library " +
                               HalCamera::CameraBufferVersion() + ")\n");
}

TEST_F(CambufCommandTest, LayoutJsonTakesHexadecimalEverywhere)
{
    // In decimal this is format 269, 1920x1080, usage 16, and the answer reports the numbers in
    // decimal.
    ToolRun run = Run({"layout", "0x10d", "0x780x0x438", "--usage", "0x10", "--json"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
    std::vector<Json::Value> answers = ParseJsonLines(run.out);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(U64(answers[0], "format"), 269U);
    EXPECT_EQ(U64(answers[0], "usage"), 16U);
    EXPECT_EQ(answers[0]["status"].asString(), "OK (0x0)");
    EXPECT_EQ(U64(answers[0], "size"), 3112960U);  // 3,112,320 rounded to 4096
    // This is the size before it is rounded up to whole pages.
    EXPECT_EQ(U64(answers[0], "getSize"), 3112320U);
}

TEST_F(CambufCommandTest, EveryFormOfTheSizeGivesTheSameLayout)
{
    // The size is given as two words, with and without a prefix, as two options, and as one word.
    const Cambuf::Args forms[] = {
        {"layout", "269", "0x1", "1080", "--json"},
        {"layout", "269", "1", "1080", "--json"},
        {"layout", "269", "--width", "1", "--height", "0x438", "--json"},
        {"layout", "269", "1x1080", "--json"},
    };
    std::string first;
    for (const Cambuf::Args& form : forms) {
        ToolRun run = Run(form);
        ASSERT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
        // The first run becomes the reference and the others must match it byte for byte, so the
        // output cannot depend on how the size was typed.
        first = first.empty() ? run.out : first;
        EXPECT_EQ(run.out, first);
    }
    // A width of 0 can be typed; the library lays it out as a width of 1.
    ToolRun zero = Run({"layout", "269", "0", "1080", "--json"});
    ASSERT_EQ(zero.status, Cambuf::EXIT_OK) << zero.err;
    // The answer repeats the width as it was typed, although the stride below belongs to a width
    // of 1.
    EXPECT_NE(zero.out.find("\"width\":0,"), std::string::npos) << zero.out;
    EXPECT_NE(zero.out.find("\"stride\":64,"), std::string::npos) << zero.out;
}

TEST_F(CambufCommandTest, LayoutTextShowsTheLayoutInWords)
{
    ToolRun run = Run({"layout", "777", "1920x1080"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK);
    // The first plane takes 1920 * 1080 * 4 = 8294400 bytes, which is where the second one starts.
    // A sixteenth of that is 518400, and the sum of 8812800 rounds up to 2152 pages, 8814592
    // bytes.
    for (const char* expected :
         {"format        777 (4 bytes per pixel plus a 1/16 plane)",
          "calculator    Yuv422I_10Bits_Uncomp_Plus_1_16_C<2>", "status        OK (0x0)", "plane offsets [0, 8294400]",
          "size          8814592 bytes", "exact size    4665600 bytes"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
    // This test writes no configuration, so the note about that may appear on the error stream,
    // but nothing besides it.
    EXPECT_EQ(WithoutNote(run.err), "");
}

// A refusal exits with 1 and shows the library's reason, not the numbers
// the calculation left behind.
TEST_F(CambufCommandTest, RefusedLayoutsExitWithOneAndTheLibrarysReason)
{
    struct RefusalCase {
        Cambuf::Args args;
        const char* reason;
    };
    // The first two rows have no calculator, the third overflows while the size is worked out, and
    // the last has a valid size that is over the limit.
    const RefusalCase cases[] = {
        {{"layout", "9999", "1920x1080"}, "failed! format(9999) not define Calculator::Calc!"},
        {{"layout", "258", "16x16"}, "failed! format(258) not define Calculator::Calc!"},
        {{"layout", "269", "4294967295x1080"}, "size is overflow! width(4294967295), height(1080)"},
        {{"layout", "261", "16384", "16384"}, "buffer size is overflow (1073741824)"},
    };
    for (const RefusalCase& c : cases) {
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, Cambuf::EXIT_REFUSED) << c.reason;
        EXPECT_NE(run.out.find("status        ERR_CAMERA_BUFFER_INVALID_PARAM (0x80010f02)"), std::string::npos)
            << run.out;
        // The trailing line break makes sure that nothing follows the reason on its row.
        EXPECT_NE(run.out.find(std::string("refused       ") + c.reason + "\n"), std::string::npos) << run.out;
        // The line break in the search text matters: the third reason itself holds the words "size
        // is overflow", and a search for "size " alone would find them.
        EXPECT_EQ(run.out.find("\nsize "), std::string::npos) << "no numbers a script might take: " << run.out;
        // The check above covers only the size row. This one makes sure the number does not turn
        // up elsewhere in the text.
        EXPECT_EQ(run.out.find("7009386627072"), std::string::npos);
        EXPECT_EQ(WithoutNote(run.err), "") << "the reason is told once, on the output";
    }
    ToolRun json = Run({"layout", "269", "4294967295x1080", "--json"});
    EXPECT_EQ(json.status, Cambuf::EXIT_REFUSED);
    std::vector<Json::Value> answers = ParseJsonLines(json.out);
    // A refusal still gives one complete JSON answer, with the reason in place of the numbers.
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0]["refused"].asString(), "size is overflow! width(4294967295), height(1080)");
    EXPECT_FALSE(answers[0].isMember("size"));
}

// The rows of a formats table by code; a row's continuation lines, which
// leave the code's five columns blank, are joined to it with single spaces.
std::map<unsigned, std::string> RowsByCode(const std::string& table)
{
    std::map<unsigned, std::string> rows;
    std::istringstream lines(table);
    std::string line;
    // The code of the row being read. 0 means that no row is open, so there is nothing a
    // continuation could join.
    unsigned code = 0;
    while (std::getline(lines, line)) {
        bool continuation = line.size() > 5 && line.compare(0, 5, "     ") == 0;
        if (continuation && code != 0) {
            // The indentation is removed, so a description wrapped over two lines reads as one
            // text.
            rows[code] += " " + line.substr(line.find_first_not_of(' '));
        } else if (line.size() > 5 && line[0] == ' ' && line[4] != ' ' && std::sscanf(line.c_str(), "%u", &code) == 1) {
            // Codes are set to the right in five columns, as in "  269": the first column is blank
            // and the fifth is a digit. The scan has just stored the number in code, which opens
            // this row for continuations.
            rows[code] = line;
        } else {
            // A heading or an empty line closes the row, so indented text after it is not added to
            // the last format.
            code = 0;
        }
    }
    return rows;
}

TEST_F(CambufCommandTest, FormatsFitsEightyColumnsAndListsEveryCodeInWords)
{
    for (const Cambuf::Args& args : {Cambuf::Args{"formats"}, Cambuf::Args{"formats", "4000x3000", "--usage", "0x10"},
                                     Cambuf::Args{"formats", "64", "64", "--usage", "0x40"}}) {
        ToolRun run = Run(args);
        ASSERT_EQ(run.status, Cambuf::EXIT_OK);
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Allows 79 characters at most, one less than the width of the terminal.
            EXPECT_LT(line.size(), 80U) << line;
        }
    }
    ToolRun run = Run({"formats"});
    std::map<unsigned, std::string> rows = RowsByCode(run.out);
    // Counted before the lookups below, because looking up a missing code in the map adds an empty
    // entry. A missing row then fails its comparison as an empty text.
    EXPECT_EQ(rows.size(), 55U);
    EXPECT_EQ(rows[269],
              "  269    1920      1920    3133440 NV21 NV21  8-bit 4:2:0, luma plane and one interleaved chroma plane");
    EXPECT_EQ(rows[794].rfind("  794    1920      1920    2592768 pRAA -     10-bit packed rows", 0), 0U) << rows[794];
    EXPECT_NE(rows[260].find("refused: failed! format(260) not define Calculator::Calc!"), std::string::npos)
        << rows[260];
    // Format 268 is laid out as 269, so it shows the same size and says which format it follows.
    EXPECT_NE(rows[268].find("3133440 NV21 NV21  as 269"), std::string::npos) << rows[268];
    EXPECT_NE(rows[257].find("no size: buffer with BLOB or OPAQUE must have height 1!"), std::string::npos)
        << rows[257];
    EXPECT_EQ(WithoutNote(run.err), "") << "no library line on the error stream";
}

TEST_F(CambufCommandTest, FormatsWideShowsEveryColumnAndTheCalculators)
{
    ToolRun run = Run({"formats", "--wide"});
    ASSERT_EQ(run.status, Cambuf::EXIT_OK);
    std::map<unsigned, std::string> rows = RowsByCode(run.out);
    // The wide table must list as many codes as the narrow one.
    EXPECT_EQ(rows.size(), 55U);
    EXPECT_NE(rows[269].find("8-bit 4:2:0, luma plane and one interleaved chroma plane"), std::string::npos);
    // The second plane starts at 4147200, which is 1920 * 1080 * 2.
    EXPECT_NE(rows[274].find("0,4147200"), std::string::npos) << "the plane offsets: " << rows[274];
    EXPECT_NE(rows[268].find("Yuv420SP_C<1> as 269"), std::string::npos) << rows[268];
    EXPECT_NE(rows[268].find("3133440"), std::string::npos) << rows[268];
    EXPECT_NE(rows[260].find("refused: failed! format(260) not define Calculator::Calc!"), std::string::npos);

    EXPECT_NE(rows[264].find("RGB3 RGB3   BG24 graphics bytes R G B: graphics format 13"), std::string::npos)
        << rows[264];

    // At this width the planar chroma pitch is not half the luma pitch: only
    // the multi-planar V4L2 format and DRM describe the buffer.
    ToolRun narrow = Run({"formats", "720x480"});
    EXPECT_EQ(RowsByCode(narrow.out)[271].rfind("  271     720       720     524288 YM21 YV12  ", 0), 0U) << narrow.out;
    // Copied into a string because the map is a temporary that is gone at the end of this
    // statement.
    std::string yvu = RowsByCode(Run({"formats", "720x480", "--wide"}).out)[271];
    EXPECT_NE(yvu.find("  -    YM21   YV12 layout   "), std::string::npos) << yvu;
    EXPECT_NE(yvu.find("single-planar V4L2: the chroma pitch is not half the luma pitch"), std::string::npos) << yvu;

    // 0x40 is bit 6. With it format 260 is laid out as 269, where without it the same format is
    // refused.
    ToolRun withBit6 = Run({"formats", "64", "64", "--usage", "0x40", "--wide"});
    ASSERT_EQ(withBit6.status, Cambuf::EXIT_OK);
    EXPECT_NE(RowsByCode(withBit6.out)[260].find("Yuv420SP_C<1> as 269"), std::string::npos) << withBit6.out;
}

// PlatformFixture's HAL repository holds no configuration file.
TEST_F(CambufCommandTest, WithoutConfigurationEveryModeSaysSoOnceAndUsesTheDefaultLimit)
{
    // One command for each way in: a batch, a single layout and the table. The two lines passed to
    // Run are the input the batch reads.
    const Cambuf::Args modes[] = {{"layout", "--batch"}, {"layout", "261", "8192x8192"}, {"formats", "64x64"}};
    for (const Cambuf::Args& mode : modes) {
        // Cleared for each mode, so that the log check below speaks about this run alone.
        m_log.Clear();
        ToolRun run = Run(mode, "261 8192 8192 0\n261 16384 16384 0\n");
        // The note must be the first thing on the error stream and name the folder where the file
        // was looked for.
        EXPECT_EQ(run.err.rfind("cambuf: note: no configuration file " + m_root.Path() + "/hal/system/", 0), 0U)
            << run.err;
        EXPECT_NE(run.err.find("\"MaxIonAllocBuffSize\""), std::string::npos) << "names the expected content";
        EXPECT_NE(run.err.find("the default limit 0x20000000 bytes (512 MiB) applies\n"), std::string::npos) << run.err;
        // The search starts at position 1 to pass over the note found at position 0, so a hit
        // would be a second note.
        EXPECT_EQ(run.err.find("cambuf: note:", 1), std::string::npos) << "said once: " << run.err;
        EXPECT_FALSE(m_log.Contains("load Config failed!")) << "the library found a configuration";
        // The library finds a configuration during the run, yet afterwards the path is the
        // fixture's own again. A path left changed would mislead the next mode in this loop.
        EXPECT_EQ(GetHalRepositoryPath(), m_root.Path() + "/hal") << "the repository is restored";
    }
}

TEST_F(CambufCommandTest, BatchCountsRefusedLinesAndExitsWithOne)
{
    // With a configuration in place there is no note, so the error stream can be compared as a
    // whole.
    WriteConfig("{\"MaxIonAllocBuffSize\": \"20000000\"}");
    // 8192 * 8192 pixels of 4 bytes are 268435456 bytes, within the limit. The second line is over
    // it and the third is malformed, which makes two of three.
    ToolRun run = Run({"layout", "--batch"}, "261 8192 8192 0\n261 16384 16384 0\nbad\n");
    EXPECT_EQ(run.status, Cambuf::EXIT_REFUSED);
    EXPECT_EQ(run.err, "cambuf layout: 2 of 3 lines refused\n");
    EXPECT_NE(run.out.find("\"size\":268435456"), std::string::npos) << run.out;

    // Without a refused line the summary is left out, and the exit status is 0.
    ToolRun clean = Run({"layout", "--batch"}, "261 8192 8192 0\n");
    EXPECT_EQ(clean.status, Cambuf::EXIT_OK);
    EXPECT_EQ(clean.err, "");
}

}  // namespace
}  // namespace CambufTest
