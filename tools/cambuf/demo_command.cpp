// cambuf demo: a short camera session through the library's exported front
// door on the host device simulator, a summary, and the proof that nothing
// was left behind. The library's log goes to a file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command.h"
#include "demo_leak_check.h"
#include "demo_log.h"
#include "demo_options.h"
#include "demo_session.h"
#include "demo_workspace.h"
#include "devsim/simulator.h"
#include "writable_file.h"

namespace Cambuf {
namespace {

std::string DefaultOutDir()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would end up directly under the root.
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/cambuf-demo";
}

size_t Left(size_t after, size_t before)
{
    // The counts are unsigned, so a drop from 5 to 3 would wrap to a huge number; it is reported
    // as 0.
    return after > before ? after - before : 0;
}

// Each kind of holding that grew since before; true when none did.
bool PrintLeftBehind(FILE* out, const Holdings& before, const Holdings& after)
{
    size_t descriptors = Left(after.descriptors, before.descriptors);
    size_t cpuMappings = Left(after.cpuMappings, before.cpuMappings);
    size_t driverMappings = Left(after.driverMappings, before.driverMappings);
    size_t records = Left(after.monitorRecords, before.monitorRecords);
    std::fprintf(out, "   Left behind: %zu monitor records, %zu driver mappings, %zu CPU mappings, %zu descriptors\n",
                 records, driverMappings, cpuMappings, descriptors);
    // No term can be negative, so the sum is zero only when each kind is.
    return descriptors + cpuMappings + driverMappings + records == 0;
}

}  // namespace

int DemoCommand(const Args& args, CommandIo& io)
{
    DemoOptions options;
    std::string error;
    if (!ParseDemoOptions(args, options, error)) {
        return UsageError(io, "demo", error);
    }
    // The default is filled in after parsing, so an empty folder name also ends up here.
    if (options.outDir.empty()) {
        options.outDir = DefaultOutDir();
    }
    // Runs before the log is set up, since the log file goes into this folder. An empty string
    // means success; otherwise it holds the reason.
    std::string why = PrepareFolder(options.outDir);
    if (!why.empty()) {
        return UsageError(io, "demo", "cannot write into '" + options.outDir + "': " + why);
    }
    // Declared before the simulator and the session, so it is destroyed after both.
    DemoWorkspace workspace;
    if (!workspace.IsReady()) {
        std::fprintf(io.err, "cambuf demo: cannot create a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    DemoLog log(options.outDir + "/library.log");
    std::fprintf(io.out, "cambuf demo: a camera session on the host device simulator\n");
    std::fprintf(io.out, "   the library's log goes to %s%s\n", log.Path().c_str(),
                 io.options.verbose ? " and to the terminal" : " (--verbose shows it live)");

    DevSim::Simulator simulator;
    // Taken once the simulator exists but before the session does, so what the simulator holds
    // from the start is not blamed on the session.
    Holdings before = CurrentHoldings(simulator);
    bool clean = false;
    SessionResult result;
    {
        // The inner block ends the session's life before the second count; still alive, it could
        // add holdings of its own to the result.
        DemoSession session(options, simulator, log, io.out);
        session.Run();
        std::fprintf(io.out, "\n   The monitor's dump of what the session holds:\n");
        // Has to come before ReleaseAll, which drops the buffers the dump is meant to show.
        session.PrintMonitorDump();
        session.ReleaseAll();
        // Copied out because the session ends with this block, and taken after the release so that
        // the result covers the whole run.
        result = session.Result();
    }
    std::fprintf(io.out, "\nRelease: every buffer dropped\n");
    clean = PrintLeftBehind(io.out, before, CurrentHoldings(simulator));
    // Saved before the summary is printed, so that the log line there can say whether the writing
    // worked.
    bool logSaved = log.Save();

    std::fprintf(io.out, "\nSummary\n");
    std::fprintf(io.out, "   buffers made      %d (peak %llu bytes accounted by the monitor)\n", result.buffersMade,
                 static_cast<unsigned long long>(result.peakMonitorBytes));
    // Passed checks are derived: 12 checks with 2 failures print as "10 of 12".
    std::fprintf(io.out, "   checks passed     %d of %d\n", result.checks - result.failures, result.checks);
    std::fprintf(io.out, "   frame file        %s\n", result.framePath.empty() ? "-" : result.framePath.c_str());
    std::fprintf(io.out, "   frame picture     %s\n", result.picturePath.empty() ? "-" : result.picturePath.c_str());
    std::fprintf(io.out, "   library log       %s%s\n", log.Path().c_str(), logSaved ? "" : " (could not be written)");
    // A log that could not be written fails the demo just as a leftover or a failed check does.
    bool ok = clean && result.failures == 0 && logSaved;
    std::fprintf(io.out, "\n%s\n", ok ? "demo finished: nothing leaked" : "demo found problems");
    return ok ? EXIT_OK : 1;
}

}  // namespace Cambuf
