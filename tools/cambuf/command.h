// A cambuf command: a name, its synopsis and a function over the arguments
// that follow the name.
#ifndef CAMBUF_TOOL_COMMAND_H
#define CAMBUF_TOOL_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

namespace Cambuf {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 2;

struct CommandIo {
    FILE* in;
    FILE* out;
    FILE* err;
};

using Args = std::vector<std::string>;
using CommandFunction = int (*)(const Args& args, CommandIo& io);

struct Command {
    const char* name;
    const char* synopsis;  // the arguments, as in "layout FORMAT WIDTHxHEIGHT"
    const char* summary;
    CommandFunction run;
};

// Writes "cambuf COMMAND: MESSAGE" as one line on the error stream.
int UsageError(CommandIo& io, const char* command, const std::string& message);

}  // namespace Cambuf

#endif
