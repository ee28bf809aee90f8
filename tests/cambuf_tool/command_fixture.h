// Runs cambuf command lines inside the test process, through the same
// dispatch as the binary, on a fresh HAL repository and device root.
#ifndef CAMBUF_TESTS_CAMBUF_TOOL_COMMAND_FIXTURE_H
#define CAMBUF_TESTS_CAMBUF_TOOL_COMMAND_FIXTURE_H

#include <iterator>
#include <sstream>
#include <string>

#include "command.h"
#include "dispatch.h"
#include "hilog/log_capture.h"
#include "platform_fixture.h"
#include "tool_streams.h"

namespace Cambuf {
int FormatsCommand(const Args& args, CommandIo& io);
int LayoutCommand(const Args& args, CommandIo& io);
int DemoCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace CambufTest {

class CambufCommandTest : public PlatformFixture {
protected:
    void TearDown() override
    {
        // Dispatch routes the library's log for the run; the next test wants it back.
        HiLogHost::SetStandardErrorShown(true);
        HiLogHost::SetDisplayLevel(m_savedDisplayLevel);
        HiLogHost::SetLogFile("");
        PlatformFixture::TearDown();
    }

    ToolRun Run(const Cambuf::Args& args, const std::string& stdinText = "")
    {
        static const Cambuf::Command COMMANDS[] = {
            {"formats", "[SIZE] [--usage U]", "formats", "", Cambuf::FormatsCommand},
            {"layout", "FORMAT SIZE [--usage U] [--json] | --batch", "layout", "  details\n", Cambuf::LayoutCommand},
            {"demo", "[--previews N]", "demo", "", Cambuf::DemoCommand},
        };
        InputStream input(stdinText);
        CapturedStream out;
        CapturedStream err;
        Cambuf::CommandIo io{input.File(), out.File(), err.File()};
        int status = Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), args, io);
        return {status, out.Text(), err.Text()};
    }

    // The tool's stderr without the note about the missing configuration file.
    static std::string WithoutNote(const std::string& err)
    {
        std::string rest;
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("cambuf: note: no configuration file", 0) != 0) {
                rest += line + "\n";
            }
        }
        return rest;
    }

private:
    LogLevel m_savedDisplayLevel = HiLogHost::GetDisplayLevel();
};

}  // namespace CambufTest

#endif
