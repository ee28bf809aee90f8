#include <gtest/gtest.h>

#include "command.h"
#include "tool_streams.h"

namespace Cambuf {
int DemoCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace {

using CambufTest::CapturedStream;

TEST(DemoCommand, RunsEveryKindOfBufferAndLeavesNothing)
{
    CapturedStream out;
    CapturedStream err;
    Cambuf::CommandIo io{stdin, out.File(), err.File()};
    EXPECT_EQ(Cambuf::DemoCommand({}, io), Cambuf::EXIT_OK) << out.Text();
    std::string text = out.Text();
    for (const char* expected :
         {"ispnn_heap", "misc_heap", "iris_heap", "AllocMem returned 0x80010f03",
          "Left behind: 0 monitor records, 0 driver mappings, 0 descriptors", "nothing leaked"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST(DemoCommand, RefusesArguments)
{
    CapturedStream out;
    CapturedStream err;
    Cambuf::CommandIo io{stdin, out.File(), err.File()};
    EXPECT_EQ(Cambuf::DemoCommand({"extra"}, io), Cambuf::EXIT_USAGE);
    EXPECT_EQ(err.Text(), "cambuf demo: takes no arguments\n");
}

}  // namespace
