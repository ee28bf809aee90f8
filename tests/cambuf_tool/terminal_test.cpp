// What a person sees at the terminal: the cambuf binary run as a user runs
// it, its two streams and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "child_emulator.h"
#include "read_file.h"
#include "temp_dir.h"

namespace CambufTest {
namespace {

// A status of -1 marks a run that never started or did not exit by itself.
struct TerminalRun {
    int status;
    std::string out;
    std::string err;
};

class CambufTerminalTest : public ::testing::Test {
protected:
    // Standard output comes back through the pipe, while standard error goes to a file that is
    // read after the command has ended. The arguments reach the shell unquoted, so spaces separate
    // them. Each run overwrites the error text of the one before.
    TerminalRun Run(const std::string& arguments)
    {
        std::string errPath = m_dir.Path() + "/stderr";
        std::string command = "CAMBUF_HAL_REPOSITORY=" + m_dir.Path() + "/hal CAMBUF_DEVICE_ROOT=" + m_dir.Path() +
                              "/device HILOG_DISPLAY_LEVEL=D " + ChildEmulatorPrefix() + CAMBUF_TOOL_PATH " " +
                              arguments + " 2>" + errPath;
        TerminalRun run{-1, "", ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot run " << command;
            return run;
        }
        char chunk[4096];
        size_t read = 0;
        // The pipe is drained to its end before pclose, or a child with much to print could block
        // on a full pipe.
        while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
            run.out.append(chunk, read);
        }
        int status = pclose(pipe);
        // A child killed by a signal has no exit status. It becomes -1, which no real exit status
        // (0 to 255) can equal.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadFile(errPath);
        return run;
    }

    // Without this file the tool prints a note on standard error, so tests expecting an empty
    // stream call this first.
    void WriteConfig()
    {
        m_dir.WriteFile("hal/system/QORTBufferConfig.json", "{\"MaxIonAllocBuffSize\": \"20000000\"}");
    }

    TempDir m_dir;
};

// Counts newline characters, so an unterminated last line adds nothing: "a\nb" gives 1.
size_t LineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text) {
        lines += (c == '\n') ? 1 : 0;
    }
    return lines;
}

// Even with the host logger set to show everything, the library's own lines
// stay off the terminal unless asked for.
TEST_F(CambufTerminalTest, NoLibraryLineReachesTheTerminalUnasked)
{
    TerminalRun formats = Run("formats");
    EXPECT_EQ(formats.status, 0);
    EXPECT_EQ(LineCount(formats.err), 1U) << "only the note on the missing file: " << formats.err;
    EXPECT_EQ(formats.err.rfind("cambuf: note: no configuration file", 0), 0U) << formats.err;

    WriteConfig();
    // Format 9999 makes the library log a failure, so the last case shows that even errors stay
    // off the terminal.
    for (const char* arguments : {"formats", "layout 269 1920x1080", "layout 9999 1920x1080"}) {
        TerminalRun run = Run(arguments);
        EXPECT_EQ(run.err, "") << arguments;
    }
}

TEST_F(CambufTerminalTest, VerboseShowsTheLibrarysLinesAndALogFileKeepsThem)
{
    WriteConfig();
    TerminalRun verbose = Run("--verbose layout 9999 1920x1080");
    EXPECT_EQ(verbose.status, 1);
    EXPECT_NE(verbose.err.find("Calc<1025>: [CBA]failed! format(9999)"), std::string::npos) << verbose.err;

    std::string logPath = m_dir.Path() + "/library.log";
    TerminalRun logged = Run("--log " + logPath + " layout 9999 1920x1080");
    EXPECT_EQ(logged.err, "");
    std::string text = ReadFile(logPath);
    EXPECT_NE(text.find("Calc<1025>: [CBA]failed! format(9999)"), std::string::npos) << text;
}

TEST_F(CambufTerminalTest, ExitStatusSaysWhatHappened)
{
    WriteConfig();
    EXPECT_EQ(Run("layout 269 1920x1080").status, 0);
    EXPECT_EQ(Run("layout 9999 1920x1080").status, 1);
    // The width is the largest 32-bit value: it is refused with 1, like an unknown format, whereas
    // a missing size gives 2.
    EXPECT_EQ(Run("layout 269 4294967295x1080").status, 1);
    EXPECT_EQ(Run("layout 269").status, 2);
    EXPECT_EQ(Run("--version").status, 0);
}

}  // namespace
}  // namespace CambufTest
