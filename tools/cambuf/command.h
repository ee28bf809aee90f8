// A cambuf command: a name, its synopsis and a function over the arguments
// that follow the name.
#ifndef CAMBUF_TOOL_COMMAND_H
#define CAMBUF_TOOL_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

namespace Cambuf {

// Exit statuses, as the help text documents them.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;  // the library refused a request, or a check failed
constexpr int EXIT_USAGE = 2;    // the command line is wrong

// What the options that apply to every command asked for; they may stand
// before or after the command name.
struct RunOptions {
    bool verbose = false;  // the library's own lines are shown as they happen
    bool quiet = false;    // no notes on the error stream
};

struct CommandIo {
    FILE* in;
    FILE* out;
    FILE* err;
    RunOptions options;
    bool configurationNoted = false;  // the configuration note is said once a run
};

using Args = std::vector<std::string>;
using CommandFunction = int (*)(const Args& args, CommandIo& io);

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, as in "layout FORMAT WIDTHxHEIGHT"
    const char* summary;   // one line
    const char* details;   // what the arguments and options mean, for "cambuf COMMAND --help"
    CommandFunction run;
};

// Writes "cambuf COMMAND: MESSAGE" as one line on the error stream.
int UsageError(CommandIo& io, const char* command, const std::string& message);

}  // namespace Cambuf

#endif
