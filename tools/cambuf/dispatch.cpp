/*
 * Takes a command line from raw arguments to an exit status. Options valid for every command are
 * removed first, then version and help requests are answered, and what remains selects an entry of
 * the command table by name. The library's log level and log routing are set just before that
 * command runs, so they are in force for its whole run. Whatever the outcome, standard output is
 * flushed at the end, and a write failure replaces the status.
 */
#include "dispatch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "camera_buffer_layout.h"
#include "camera_buffer_library_version.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_version.h"
#include "library_log.h"
#include "number_parse.h"
#include "option_parser.h"
#include "writable_file.h"

namespace Cambuf {
namespace {

void PrintUsage(const Command* commands, size_t count, FILE* out)
{
    std::fprintf(out, "usage: cambuf [OPTIONS] COMMAND [ARGS] [OPTIONS]\n\nCommands:\n");
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(out, "  %s %s\n      %s\n", commands[i].name, commands[i].synopsis, commands[i].summary);
    }
    std::fprintf(out,
                 "\nOptions, before or after the command:\n"
                 "  --verbose            show the library's own log lines as they happen\n"
                 "  --log FILE           append the library's log lines to FILE\n"
                 "  --hal-log-level N    which lines the library logs, 0 to 5: 0 none, 1 errors, 2 also\n"
                 "                       warnings, 3 also information, 4 also debug lines (the default),\n"
                 "                       5 also verbose debug lines\n"
                 "  --quiet              no notes (such as the one on a missing configuration file)\n"
                 "  --version            the version of cambuf and of the library\n"
                 "  --help, help [COMMAND]\n"
                 "\n"
                 "%s"
                 "Numbers are decimal or 0x-prefixed hexadecimal. A size is WIDTHxHEIGHT or WIDTH HEIGHT\n"
                 "(or --width W --height H).\n"
                 "The size limit comes from %s\n"
                 "(the directory from CAMBUF_HAL_REPOSITORY); without it the default limit of 512 MiB applies.\n"
                 "HILOG_DISPLAY_LEVEL (D, I, W, E or F) chooses from which level --verbose and --log show\n"
                 "the library's lines; unset, they show all.\n"
                 "\n"
                 "Exit status: 0 done; 1 the library refused a layout or request, or a check failed;\n"
                 "2 the command line is wrong, or a file (standard output too) cannot be written.\n",
                 OPTION_RULES, HalCamera::CameraBufferLayout::ConfigurationPath().c_str());
}

void PrintCommandUsage(const Command& command, FILE* out)
{
    std::fprintf(out, "usage: cambuf %s %s\n  %s\n%s", command.name, command.synopsis, command.summary,
                 command.details);
}

// Applied to the first word. After a command name just --help and -h ask for help, so a plain
// "help" there reaches the command as an argument.
bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h" || arg == "help";
}

// Names must match exactly, with no abbreviations. The result points into the caller's table; null
// means no such command.
const Command* Find(const Command* commands, size_t count, const std::string& name)
{
    for (size_t i = 0; i < count; ++i) {
        if (name == commands[i].name) {
            return &commands[i];
        }
    }
    return nullptr;
}

int UnknownCommand(CommandIo& io, const std::string& name)
{
    std::fprintf(io.err, "cambuf: unknown command '%s' (try cambuf --help)\n", name.c_str());
    return EXIT_USAGE;
}

}  // namespace

// Stands outside the unnamed namespaces so that commands in other files can call it. Returns the
// status, so a command can report and leave in one statement.
int UsageError(CommandIo& io, const char* command, const std::string& message)
{
    std::fprintf(io.err, "cambuf %s: %s\n", command, message.c_str());
    return EXIT_USAGE;
}

namespace {

constexpr int32_t MAX_HAL_LOG_LEVEL = 5;

struct GlobalOptions {
    LibraryLogChoice log;
    RunOptions run;
    // Empty when the option is absent; the library's level is then left as it is.
    std::optional<int32_t> halLogLevel;
    bool version = false;
};

// Takes the options that apply to every command out of argv, wherever they
// stand, and leaves the rest in order. Empty on success, else the message.
std::string TakeGlobalOptions(const Args& argv, GlobalOptions& options, Args& rest)
{
    ParsedOptions parsed;
    // Unknown options are kept in rest instead of being refused, since they may belong to the
    // command, which parses them itself.
    std::string error = ParseOptions(argv,
                                     {{"--version", nullptr},
                                      {"--verbose", nullptr},
                                      {"--quiet", nullptr},
                                      {"--log", "a file name"},
                                      {"--hal-log-level", "a level, 0 to 5"}},
                                     parsed, UnknownOptions::kKept);
    if (!error.empty()) {
        return error;
    }
    options.version = parsed.Has("--version");
    options.run.verbose = parsed.Has("--verbose");
    options.run.quiet = parsed.Has("--quiet");
    if (const std::string* log = parsed.Value("--log")) {
        // Tested before anything runs, so a bad path ends the call with a message instead of
        // losing log lines later.
        std::string why = WhyNotWritable(*log);
        if (!why.empty()) {
            return "cannot write the log file '" + *log + "': " + why;
        }
        options.log.file = *log;
    }
    if (const std::string* level = parsed.Value("--hal-log-level")) {
        uint32_t value = 0;
        // value is unsigned, so the upper bound is the only range test needed: 5 passes, 6 is
        // refused.
        if (!ParseU32(*level, value) || value > MAX_HAL_LOG_LEVEL) {
            return "bad --hal-log-level '" + *level + "' (a number from 0 to 5)";
        }
        options.halLogLevel = static_cast<int32_t>(value);
    }
    rest = std::move(parsed.rest);
    return "";
}

// What went to standard output must have arrived: a full disk or a closed
// pipe is a failure of the command, not a silent loss.
int CheckOutput(CommandIo& io, int status)
{
    // Output may sit in the stream's buffer, so an error can show up only at the flush; ferror
    // also catches a write that failed earlier.
    if (std::fflush(io.out) == 0 && !std::ferror(io.out)) {
        return status;
    }
    // Saved at once, because the following calls may change errno.
    int error = errno;
    std::fprintf(io.err, "cambuf: cannot write to standard output: %s\n", std::strerror(error));
    return EXIT_USAGE;
}

// The order of the tests decides which request wins. Global options are checked first, so a bad
// --log fails even beside --version; --version in turn wins over a missing or unknown command.
int Run(const Command* commands, size_t count, const Args& argv, CommandIo& io)
{
    std::string displayLevelProblem = CheckDisplayLevelVariable();
    if (!displayLevelProblem.empty()) {
        std::fprintf(io.err, "cambuf: %s\n", displayLevelProblem.c_str());
        return EXIT_USAGE;
    }
    GlobalOptions options;
    Args rest;
    std::string error = TakeGlobalOptions(argv, options, rest);
    if (!error.empty()) {
        std::fprintf(io.err, "cambuf: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options.version) {
        std::fprintf(io.out, "cambuf %s (camera_buffer library %s)\n", CAMERA_BUFFER_VERSION,
                     HalCamera::CameraBufferVersion());
        return EXIT_OK;
    }
    if (rest.empty()) {
        std::fprintf(io.err, "cambuf: no command given (try cambuf --help)\n");
        return EXIT_USAGE;
    }
    const std::string& name = rest[0];
    if (IsHelp(name)) {
        if (rest.size() == 1) {
            PrintUsage(commands, count, io.out);
            return EXIT_OK;
        }
        // Only the word after help is looked up; further words are ignored.
        const Command* command = Find(commands, count, rest[1]);
        if (command == nullptr) {
            return UnknownCommand(io, rest[1]);
        }
        PrintCommandUsage(*command, io.out);
        return EXIT_OK;
    }
    // Must follow the help test, since --help starts with two dashes as well. A word with a single
    // dash, such as -x, goes on and is reported as an unknown command.
    if (name.rfind("--", 0) == 0) {
        std::fprintf(io.err, "cambuf: unknown option '%s' (try cambuf --help)\n", name.c_str());
        return EXIT_USAGE;
    }
    const Command* command = Find(commands, count, name);
    if (command == nullptr) {
        return UnknownCommand(io, name);
    }
    Args args(rest.begin() + 1, rest.end());
    // Help is honoured anywhere among the arguments, even where an option's value would stand, and
    // before any log setting takes effect.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintCommandUsage(*command, io.out);
            return EXIT_OK;
        }
    }
    // The flag is needed twice: by the log routing and, through io.options, by the command.
    options.log.verbose = options.run.verbose;
    io.options = options.run;
    if (options.halLogLevel.has_value()) {
        gHalLogLevel = *options.halLogLevel;
    }
    RouteLibraryLog(options.log);
    return command->run(args, io);
}

}  // namespace

int Dispatch(const Command* commands, size_t count, const Args& argv, CommandIo& io)
{
    // Run is evaluated as an argument, so the command has finished writing before the output is
    // checked.
    return CheckOutput(io, Run(commands, count, argv, io));
}

}  // namespace Cambuf
