// The AI client library is loaded at run time and unloaded at exit: what it
// made must go with it. The leak checker of a sanitizer build sees a byte left
// behind and fails the host's exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_fixture.h"
#include "child_emulator.h"
#include "device_path.h"
#include "read_file.h"

extern char** environ;

namespace CambufTest {
namespace {

TEST_F(AiTest, AHostThatDoesNotLinkTheAiClientLeavesNothingAtExit)
{
    std::string errors = DevicePathHost::GetDeviceRoot() + "/npu-exit-host.err";
    std::vector<std::string> environment = {"CAMBUF_DEVICE_ROOT=" + DevicePathHost::GetDeviceRoot(),
                                            "HILOG_DISPLAY_LEVEL=F"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (text.rfind("CAMBUF_DEVICE_ROOT=", 0) != 0 && text.rfind("HILOG_DISPLAY_LEVEL=", 0) != 0) {
            environment.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                               0600),
              0);
    // Cross-built, the host runs under the emulator that runs this test.
    std::vector<std::string> words = ChildEmulator();
    words.push_back(NPU_EXIT_HOST);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << argv[0];
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    std::string text = ReadFile(errors);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

}  // namespace
}  // namespace CambufTest
