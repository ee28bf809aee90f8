/*
 * Calls the demo command directly, without the dispatcher, and checks what a user can observe: the
 * exit status, the captured text and the files in the output folder. RunDemo supplies the streams
 * and hands back the result that the tests compare. One test covers a full session, one a session
 * whose first allocation is refused, and one a set of arguments rejected before work starts.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "command.h"
#include "temp_dir.h"
#include "tool_streams.h"

namespace Cambuf {
// Declared by hand, so this signature has to stay in step with the definition; different
// parameters would show up as a link error.
int DemoCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace {

using CambufTest::CapturedStream;

struct DemoRun {
    int status;
    std::string out;
    std::string err;
};

DemoRun RunDemo(const Cambuf::Args& args)
{
    CapturedStream out;
    CapturedStream err;
    Cambuf::CommandIo io{stdin, out.File(), err.File()};
    int status = Cambuf::DemoCommand(args, io);
    return {status, out.Text(), err.Text()};
}

TEST(DemoCommand, RunsTheSessionThroughTheFrontDoorAndLeavesNothing)
{
    // Lives for the whole test, because the files written into it are examined after the run has
    // ended.
    CambufTest::TempDir out;
    DemoRun run = RunDemo({"--previews", "2", "--preview", "640x480", "--raw", "1280x960", "--out", out.Path()});
    EXPECT_EQ(run.status, Cambuf::EXIT_OK) << run.out;
    for (const char* expected :
         {"preview-1", "capture-raw", "misc_heap", "the clone describes the same bytes as preview-0",
          "refused as expected: T:", "SplitCamBuffer<102>", "AllocSingleHeapFd<128>", "DumpMemInfoLog<",
          "a second conversion returns the same handle", "the first device address brought both NPU addresses",
          "secure memory type 1", "stale lines of 64 bytes counted by the simulator",
          "Left behind: 0 monitor records, 0 driver mappings, 0 CPU mappings, 0 descriptors",
          "demo finished: nothing leaked"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
    // The exit status alone would not show which step went wrong; failed steps print FAIL, so the
    // whole output is added to the message.
    EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
    struct stat frame {};
    // Previews are numbered from 0, so with two of them preview-1 is the second.
    EXPECT_EQ(::stat((out.Path() + "/frame-preview-1.bin").c_str(), &frame), 0);
    EXPECT_EQ(static_cast<uint64_t>(frame.st_size), 28u + 471040u);
    std::string picture = out.Path() + "/frame-preview-1.png";
    EXPECT_NE(run.out.find("   frame picture     " + picture + "\n"), std::string::npos) << run.out;
    struct stat png {};
    EXPECT_EQ(::stat(picture.c_str(), &png), 0);
    EXPECT_GT(png.st_size, 0);
    struct stat log {};
    EXPECT_EQ(::stat((out.Path() + "/library.log").c_str(), &log), 0);
    EXPECT_GT(log.st_size, 0);
}

// A step that fails says why on its own line: the library's error lines
// since the previous check, not only in library.log.
TEST(DemoCommand, AFailedStepNamesTheLibrarysReason)
{
    CambufTest::TempDir out;
    // Larger than the 512 MiB limit of the demo's configuration.
    DemoRun run = RunDemo({"--previews", "1", "--preview", "20000x20000", "--out", out.Path()});
    EXPECT_EQ(run.status, Cambuf::EXIT_REFUSED);
    // 601280512 bytes is above 512 * 1024 * 1024 = 536870912, so the first allocation is refused
    // and the library's reason follows the colon.
    EXPECT_NE(run.out.find("   FAIL AllocCamBuffer preview-0: buffer size is overflow (601280512)"), std::string::npos)
        << run.out;
    // The newline belongs to the searched text: it proves that the line ends there, with nothing
    // appended.
    EXPECT_NE(run.out.find("   FAIL the first preview buffer is needed for the rest of the session\n"),
              std::string::npos)
        << "a failure without a library error has no reason to add: " << run.out;
    // Stopping early must still release what the session had set up.
    EXPECT_NE(run.out.find("Left behind: 0 monitor records, 0 driver mappings, 0 CPU mappings, 0 descriptors"),
              std::string::npos);
}

TEST(DemoCommand, RefusesBadValuesBeforeAnyWork)
{
    const struct {
        Cambuf::Args args;
        const char* message;
    } cases[] = {
        {{"--previews", "0"}, "cambuf demo: bad value for --previews: 0 (1 to 64)\n"},
        {{"--raw"}, "cambuf demo: --raw needs a size WxH\n"},
        {{"--raw=4000"}, "cambuf demo: bad value for --raw: 4000\n"},
        {{"--frames", "2"}, "cambuf demo: unknown option '--frames'\n"},
    };
    for (const auto& c : cases) {
        DemoRun run = RunDemo(c.args);
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << c.message;
        EXPECT_EQ(run.err, c.message);
        // Empty output is the evidence that the refusal came before any step was printed.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
