/*
 * Counts the cases this process starts and, unless the current one is alone, runs it in a new
 * process of the same executable. RanInChildProcess makes that choice, RunAlone starts the child
 * and collects its output and exit status, and ReportChild turns these into a pass, failure or
 * skip of the current case. The child reaches the same function, finds itself running a single
 * case and goes on into the body, which ends the recursion. The counters are plain integers, so
 * the calls belong on the thread that runs the tests.
 */
#include "fresh_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "child_emulator.h"

extern char** environ;

namespace CambufTest {
namespace {

// Keeps rising over repeated iterations, so a case run again under --gtest_repeat has a new number
// and gets a new child.
int g_casesStarted = 0;
int g_caseRunInChild = 0;  // the number of the last case handed to a child

// The event comes before the fixture's SetUp, so a call from SetUp already sees its own case
// counted.
class CaseCounter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ++g_casesStarted; }
};

// Installed before main, so every case of the process is counted.
[[maybe_unused]] const bool g_caseCounterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseCounter);
    // The listener list owns the counter from here on and deletes it.
    return true;
}();

class Pipe {
public:
    // With O_CLOEXEC neither end survives into the child; only the copies made by dup2 do.
    Pipe() { m_ok = ::pipe2(m_ends, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        CloseWriteEnd();
        if (m_ok) {
            ::close(m_ends[0]);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool Ok() const { return m_ok; }
    int ReadEnd() const { return m_ends[0]; }
    int WriteEnd() const { return m_ends[1]; }
    // Runs once by hand and again from the destructor. The -1 keeps the second call from closing a
    // number that may since belong to something else.
    void CloseWriteEnd()
    {
        if (m_ok && m_ends[1] >= 0) {
            ::close(m_ends[1]);
            m_ends[1] = -1;
        }
    }

private:
    int m_ends[2] = {-1, -1};
    bool m_ok = false;
};

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok) {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The child writes both its streams into the pipe and inherits no other
    // descriptor, so its leak checks start from a clean table.
    bool SendOutputTo(int fd)
    {
        // The order matters: closing everything from 3 up also closes the pipe's own descriptor,
        // so both copies have to be made first.
        m_ok = m_ok && ::posix_spawn_file_actions_adddup2(&m_actions, fd, STDOUT_FILENO) == 0 &&
               ::posix_spawn_file_actions_adddup2(&m_actions, fd, STDERR_FILENO) == 0 &&
               ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0;
        return m_ok;
    }
    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

struct ChildRun {
    std::string error;  // why the child could not be run; empty when it ran
    int status = 0;     // as waitpid gives it
    std::string output;
};

// There is a current test only while a case runs, so this must not be called outside one.
std::string CurrentCaseName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

std::string OwnExecutable()
{
    char path[PATH_MAX] = {};
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Ends when every copy of the write end is closed, or at a read error other than an interruption,
// and then returns what it has so far.
std::string ReadAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t length = ::read(fd, chunk, sizeof(chunk));
        if (length > 0) {
            text.append(chunk, static_cast<size_t>(length));
        } else if (length == 0 || errno != EINTR) {
            return text;
        }
    }
}

ChildRun RunAlone(const std::string& caseName)
{
    ChildRun run;
    std::string executable = OwnExecutable();
    if (executable.empty()) {
        run.error = std::string("readlink /proc/self/exe: ") + std::strerror(errno);
        return run;
    }
    // Exactly this case, once, with its result lines, and no report file that
    // would overwrite the parent's.
    std::vector<std::string> args = ChildEmulator();
    // Flags on the command line win over GTEST_ variables that the child inherits, such as a
    // repeat count. Disabled cases are allowed because the parent may itself be running one.
    args.insert(args.end(), {executable, "--gtest_filter=" + caseName, "--gtest_repeat=1",
                             "--gtest_also_run_disabled_tests", "--gtest_brief=0", "--gtest_output="});
    // These pointers lead into the strings of args, which must not change until the child is
    // started.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    Pipe output;
    SpawnActions actions;
    if (!output.Ok() || !actions.SendOutputTo(output.WriteEnd())) {
        run.error = std::string("output pipe: ") + std::strerror(errno);
        return run;
    }
    pid_t child = -1;
    int spawnError = ::posix_spawnp(&child, argv[0], actions.Get(), nullptr, argv.data(), environ);
    // While the parent holds a write end, the pipe never reports its end and ReadAll would not
    // return.
    output.CloseWriteEnd();
    if (spawnError != 0) {
        run.error = std::string("posix_spawn ") + argv[0] + ": " + std::strerror(spawnError);
        return run;
    }
    // Read before waiting: a child with more output than the pipe holds would block on writing,
    // and waitpid would then never return.
    run.output = ReadAll(output.ReadEnd());
    while (::waitpid(child, &run.status, 0) < 0) {
        if (errno != EINTR) {
            run.error = std::string("waitpid: ") + std::strerror(errno);
            return run;
        }
    }
    return run;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string DescribeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

void ReportChild(const std::string& caseName, const ChildRun& run)
{
    if (!run.error.empty()) {
        ADD_FAILURE() << "could not run " << caseName << " in its own process: " << run.error;
        return;
    }
    // An exit code of 0 is not enough, as a run whose filter matches nothing can also end that
    // way.
    bool exitedCleanly = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    // The result line also proves that the filter picked the case.
    if (exitedCleanly && Contains(run.output, "[       OK ] " + caseName + " (")) {
        return;
    }
    // The " (" after the name keeps "A.B" from matching the line of a longer name such as "A.Bc".
    if (exitedCleanly && Contains(run.output, "[  SKIPPED ] " + caseName + " (")) {
        // GTEST_SKIP contains a return statement; the lambda confines it, so it leaves only the
        // lambda.
        [&run] { GTEST_SKIP() << "skipped in its own process:\n" << run.output; }();
        return;
    }
    ADD_FAILURE() << caseName << " failed in its own process (" << DescribeStatus(run.status) << "):\n"
                  << run.output;
}

}  // namespace

bool RanInChildProcess()
{
    // Alone in its process, the case has the state it needs and leaves none
    // behind for another case.
    if (g_casesStarted == 1 && ::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        return false;
    }
    // A fixture may ask in SetUp and again in the body. The second call finds the number already
    // stored and returns true without starting another child.
    if (g_caseRunInChild != g_casesStarted) {
        g_caseRunInChild = g_casesStarted;
        std::string caseName = CurrentCaseName();
        ReportChild(caseName, RunAlone(caseName));
    }
    return true;
}

}  // namespace CambufTest
