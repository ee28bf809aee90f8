// What applies to every cambuf command: options in any position, the files
// it is told to write, the log levels, and the notes on the configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "camera_buffer_log_api.h"
#include "command_fixture.h"
#include "configuration_fallback.h"
#include "read_file.h"

namespace CambufTest {
namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    // Keeps the name as a pointer, so the string must outlive the object; the callers here pass
    // literals. The old value is copied into a string before setenv runs, since that call may
    // invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = m_had ? old : "";
        ::setenv(name, value, 1);
    }
    // A variable that was unset before is removed again instead of being left behind as an empty
    // one, which a program can tell apart.
    ~ScopedEnv()
    {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    // Separates "was not set" from "was set to an empty string", since m_old is empty in both
    // cases.
    bool m_had = false;
    std::string m_old;
};

using RunOptionsTest = CambufCommandTest;

TEST_F(RunOptionsTest, OptionsForEveryCommandStandBeforeOrAfterIt)
{
    // The same request three times: options before the command, after it, and mixed in between its
    // positional arguments, where 4000 and 3000 must still be read as width and height.
    const Cambuf::Args forms[] = {
        {"--quiet", "--hal-log-level", "1", "layout", "790", "4000", "3000", "--json"},
        {"layout", "790", "4000", "3000", "--json", "--quiet", "--hal-log-level", "1"},
        {"layout", "--quiet", "790", "--hal-log-level", "1", "4000", "3000", "--json"},
    };
    std::string first;
    for (const Cambuf::Args& form : forms) {
        // Reset before each run; otherwise the 1 left by the previous form would satisfy the check
        // below even if the option were ignored.
        gHalLogLevel = 4;
        ToolRun run = Run(form);
        EXPECT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
        EXPECT_EQ(run.err, "") << "--quiet holds back the note wherever it stands";
        EXPECT_EQ(gHalLogLevel, 1) << "--hal-log-level applies wherever it stands";
        // The first form's output becomes the reference, so its own comparison is trivial and the
        // two later forms are the real test.
        first = first.empty() ? run.out : first;
        EXPECT_EQ(run.out, first);
    }
    ToolRun verbose = Run({"layout", "269", "16x16", "--verbose"});
    EXPECT_EQ(verbose.status, Cambuf::EXIT_OK) << verbose.err;
}

TEST_F(RunOptionsTest, TheLogGoesToTheFileNamedAfterTheCommand)
{
    // Replaces whatever level the calling environment exports, so that the outcome does not depend
    // on the shell that starts the tests.
    ScopedEnv allLevels("HILOG_DISPLAY_LEVEL", "");
    std::string path = m_root.Path() + "/cambuf.log";
    // Format 9999 is one the library refuses, which makes it write an error line that can be
    // looked for in the log file.
    ToolRun run = Run({"layout", "9999", "16x16", "--log", path});
    EXPECT_EQ(run.status, Cambuf::EXIT_REFUSED);
    EXPECT_NE(ReadFile(path).find("not define Calculator::Calc!"), std::string::npos) << ReadFile(path);
}

// A file that cannot be written is a command-line error with the system's
// reason, found before any work; 1 stays for what the library refused.
TEST_F(RunOptionsTest, TargetsThatCannotBeWrittenExitWithTwoAndTheReason)
{
    std::string missingFolder = m_root.Path() + "/no/such/folder/file";
    std::string file = m_root.Path() + "/a-file";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the command sees the file.
    std::ofstream(file) << "kept\n";
    struct TargetCase {
        Cambuf::Args args;
        // A string and not a literal pointer, because the messages are put together from paths
        // known only at run time.
        std::string message;
    };
    const TargetCase cases[] = {
        {{"--log", missingFolder, "formats"},
         "cambuf: cannot write the log file '" + missingFolder + "': No such file or directory\n"},
        {{"demo", "--log", m_root.Path()},
         "cambuf: cannot write the log file '" + m_root.Path() + "': Is a directory\n"},
        {{"layout", "269", "16x16", "--svg", missingFolder},
         "cambuf layout: cannot write '" + missingFolder + "': No such file or directory\n"},
        {{"layout", "269", "16x16", "--svg", m_root.Path()},
         "cambuf layout: cannot write '" + m_root.Path() + "': Is a directory\n"},
        {{"demo", "--out", file}, "cambuf demo: cannot write into '" + file + "': exists and is not a folder\n"},
        {{"demo", "--out=" + missingFolder},
         "cambuf demo: cannot write into '" + missingFolder + "': No such file or directory\n"},
        {{"demo", "--out", "/proc/nope"}, "cambuf demo: cannot write into '/proc/nope': No such file or directory\n"},
    };
    for (const TargetCase& c : cases) {
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << c.message;
        // The comparison is exact, so it also fails if the note about the missing configuration
        // file is printed ahead of the error.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "") << "nothing was done";
    }
    // The path given to --out was an ordinary file; being refused as a folder must leave its
    // content untouched.
    EXPECT_EQ(ReadFile(file), "kept\n");
}

// Every option with a value takes it after "=" as well as after a space.
TEST_F(RunOptionsTest, EveryValueMayFollowAnEqualsSign)
{
    std::string log = m_root.Path() + "/cambuf.log";
    const struct {
        Cambuf::Args spaced;
        Cambuf::Args joined;
    } pairs[] = {
        {{"layout", "269", "16x16", "--usage", "0x1", "--json"}, {"layout", "269", "16x16", "--usage=0x1", "--json"}},
        {{"layout", "269", "--width", "16", "--height", "0x10"}, {"layout", "269", "--width=16", "--height=0x10"}},
        {{"formats", "64x64", "--usage", "0x10"}, {"formats", "64x64", "--usage=0x10"}},
        {{"--hal-log-level", "1", "--log", log, "layout", "269", "16x16"},
         {"--hal-log-level=1", "--log=" + log, "layout", "269", "16x16"}},
    };
    for (const auto& pair : pairs) {
        ToolRun spaced = Run(pair.spaced);
        ToolRun joined = Run(pair.joined);
        EXPECT_EQ(spaced.status, Cambuf::EXIT_OK) << spaced.err;
        EXPECT_EQ(joined.status, Cambuf::EXIT_OK) << joined.err;
        EXPECT_EQ(joined.out, spaced.out);
        // The configuration note is dropped from both sides, so the rest of the two error outputs
        // is what has to agree.
        EXPECT_EQ(WithoutNote(joined.err), WithoutNote(spaced.err));
    }
    // Equal outputs would also result if both spellings ignored the value, so this checks that it
    // arrives: 0x1 appears as 1 in the JSON.
    EXPECT_NE(Run({"layout", "269", "16x16", "--usage=0x1", "--json"}).out.find("\"usage\":1,"), std::string::npos);
}

// What the command printed must arrive: a full standard output is a failure with its reason.
TEST_F(RunOptionsTest, AWriteErrorOnStandardOutputExitsWithTwo)
{
    // Run captures standard output in a stream of its own, so this test calls Dispatch itself with
    // a table of one command.
    static const Cambuf::Command COMMANDS[] = {{"layout", "", "", "", Cambuf::LayoutCommand}};
    // Covers text printed by a command as well as the help text, which needs no command at all.
    for (const Cambuf::Args& args : {Cambuf::Args{"layout", "269", "16x16"}, Cambuf::Args{"--help"}}) {
        // On Linux this device opens normally and fails writes with "no space left". Short output
        // may sit in the stdio buffer, so the error can surface as late as the flush, which has to
        // happen before Dispatch returns its status.
        FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        CapturedStream err;
        Cambuf::CommandIo io{stdin, full, err.File()};
        EXPECT_EQ(Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), args, io), Cambuf::EXIT_USAGE) << args[0];
        EXPECT_NE(err.Text().find("cambuf: cannot write to standard output: No space left on device\n"),
                  std::string::npos)
            << err.Text();
        std::fclose(full);
    }
}

TEST_F(RunOptionsTest, SvgIsWrittenAndAnExistingFileReplaced)
{
    std::string path = m_root.Path() + "/269.svg";
    std::ofstream(path) << "old content that is longer than nothing";
    ToolRun run = Run({"layout", "269", "64x64", "--svg", path, "--quiet"});
    // Stops here on failure, since the file would still hold the old text and the checks below
    // would only add noise.
    ASSERT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
    std::string svg = ReadFile(path);
    // rfind with position 0 tests for a prefix. Had the new text been appended, the file would
    // begin with the old content instead.
    EXPECT_EQ(svg.rfind("<svg", 0), 0U) << svg.substr(0, 40);
    EXPECT_EQ(svg.find("old content"), std::string::npos);
}

TEST_F(RunOptionsTest, DisplayLevelsTheHostLoggerDoesNotKnowAreRefused)
{
    // A word instead of a letter, and the numbers on either side of the range: 8 is above 7 and 0
    // is below 3.
    for (const char* bad : {"X", "debug", "8", "0"}) {
        ScopedEnv level("HILOG_DISPLAY_LEVEL", bad);
        ToolRun run = Run({"formats"});
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << bad;
        EXPECT_EQ(run.err,
                  std::string("cambuf: HILOG_DISPLAY_LEVEL '") + bad +
                      "' is not a level of the host logger: D, I, W, E or F (or 3 to 7), from debug to fatal\n");
    }
    for (const char* good : {"D", "w", "3", "7", ""}) {
        // Built inside the loop, so the previous value is back before the next level is tried.
        ScopedEnv level("HILOG_DISPLAY_LEVEL", good);
        EXPECT_EQ(Run({"layout", "269", "16x16", "--quiet"}).status, Cambuf::EXIT_OK) << good;
    }
}

TEST_F(RunOptionsTest, QuietHoldsBackTheConfigurationNote)
{
    EXPECT_NE(Run({"formats"}).err.find("cambuf: note: no configuration file"), std::string::npos);
    EXPECT_EQ(Run({"formats", "--quiet"}).err, "");
    // The lone brace is invalid JSON, so this run would get the other note, about an unusable
    // file; --quiet must hold back both kinds.
    WriteConfig("{");
    EXPECT_EQ(Run({"--quiet", "layout", "269", "16x16"}).err, "");
}

// The library ignores a file it cannot use without a word; cambuf names the
// fault, once, and the library's own lines stay as they are.
TEST_F(RunOptionsTest, AConfigurationFileTheLibraryCannotUseGetsANote)
{
    // The closing brace is missing, which makes the whole file unusable although the key and its
    // value are well formed.
    WriteConfig("{\"MaxIonAllocBuffSize\": \"0x20000000\"");
    // Two batch lines give two layouts in one run, so a note printed per layout would appear
    // twice.
    ToolRun run = Run({"layout", "--batch"}, "269 16 16 0\n269 32 32 0\n");
    EXPECT_EQ(run.status, Cambuf::EXIT_OK);
    ASSERT_EQ(run.err.rfind("cambuf: note: the configuration file " + m_root.Path() + "/hal/system/", 0), 0U)
        << run.err;
    EXPECT_NE(run.err.find("is not valid JSON ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the default limit 0x20000000 bytes (512 MiB) applies\n"), std::string::npos) << run.err;
    // The first note starts at position 0, as asserted above; searching from 1 skips it and finds
    // a repetition.
    EXPECT_EQ(run.err.find("cambuf: note:", 1), std::string::npos) << "said once: " << run.err;

    WriteConfig("{\"MaxIonAllocBuffSize\": \"0x20000000\"}");
    EXPECT_EQ(Run({"layout", "269", "16x16"}).err, "") << "a usable file needs no note";
}

// Works on the file's content as a string, so it needs neither the fixture nor a file on disk.
TEST(CambufConfigurationProblem, NamesWhatTheLibraryCannotUse)
{
    struct ProblemCase {
        const char* content;
        const char* problem;  // empty: usable
    };
    // Digits in a string are read as hexadecimal with or without 0x, and a null value counts as
    // usable. A bare JSON number is reported because its decimal digits would be taken as
    // hexadecimal: 536870912 would become 0x536870912, a far larger limit.
    const ProblemCase cases[] = {
        {"{\"MaxIonAllocBuffSize\": \"0x20000000\"}", ""},
        {"{\"MaxIonAllocBuffSize\": \"20000000\", \"CmaBufferSupport\": 1}", ""},
        {"{}", ""},
        {"{\"MaxIonAllocBuffSize\": null}", ""},
        {"", "is not valid JSON ("},
        {"{\"MaxIonAllocBuffSize\": \"0x1\"", "is not valid JSON (Line 1, Column"},
        {"[1, 2]", "holds no JSON object: the library ignores the file"},
        {"{\"MaxIonAllocBuffSize\": \"lots\"}",
         "gives MaxIonAllocBuffSize \"lots\", which is no hexadecimal number: the library ignores that key"},
        {"{\"MaxIonAllocBuffSize\": true}", "gives MaxIonAllocBuffSize true, which is no hexadecimal number"},
        {"{\"MaxIonAllocBuffSize\": 536870912}",
         "gives MaxIonAllocBuffSize as the number 536870912, which the library reads as 0x536870912: write it as a "
         "string of hexadecimal digits"},
    };
    for (const ProblemCase& c : cases) {
        std::string problem = Cambuf::ConfigurationProblem(c.content);
        // Usable content needs its own branch: an empty prefix matches any string, so the check
        // below would pass whatever was reported.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(problem, "") << c.content;
        } else {
            // Compared as a prefix, because some entries stop where the JSON parser's own wording
            // begins.
            EXPECT_EQ(problem.rfind(c.problem, 0), 0U) << c.content << " -> " << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line: " << problem;
        }
    }
}

}  // namespace
}  // namespace CambufTest
