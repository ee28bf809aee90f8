#include "dispatch.h"

#include <cstdint>
#include <cstring>

#include "camera_buffer_log_api.h"
#include "log/buffer_config.h"
#include "number_parse.h"

namespace Cambuf {
namespace {

void PrintUsage(const Command* commands, size_t count, FILE* out)
{
    std::fprintf(out, "usage: cambuf [--hal-log-level N] COMMAND [ARGS]\n\ncommands:\n");
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(out, "  %s %s\n      %s\n", commands[i].name, commands[i].synopsis, commands[i].summary);
    }
    std::fprintf(out,
                 "\n--hal-log-level N sets the library's log level (0 silences it, 5 adds the verbose lines).\n"
                 "Numbers are decimal or 0x-prefixed hexadecimal.\n"
                 "The size limit comes from %s (directory from CAMBUF_HAL_REPOSITORY);\n"
                 "while that file is missing the library looks for it, and logs the miss, on every Calc.\n",
                 HalCamera::BufferConfig::Path().c_str());
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

}  // namespace

int UsageError(CommandIo& io, const char* command, const std::string& message)
{
    std::fprintf(io.err, "cambuf %s: %s\n", command, message.c_str());
    return EXIT_USAGE;
}

int Dispatch(const Command* commands, size_t count, const Args& argv, CommandIo& io)
{
    if (argv.empty()) {
        std::fprintf(io.err, "cambuf: no command given (try cambuf --help)\n");
        return EXIT_USAGE;
    }
    size_t first = 0;
    if (argv[0] == "--hal-log-level") {
        uint32_t level = 0;
        if (argv.size() < 2 || !ParseU32(argv[1], level) || level > INT32_MAX) {
            std::fprintf(io.err, "cambuf: --hal-log-level needs a number\n");
            return EXIT_USAGE;
        }
        gHalLogLevel = static_cast<int32_t>(level);
        first = 2;
    }
    if (first == argv.size()) {
        std::fprintf(io.err, "cambuf: no command given (try cambuf --help)\n");
        return EXIT_USAGE;
    }
    const std::string& name = argv[first];
    if (IsHelp(name)) {
        PrintUsage(commands, count, io.out);
        return EXIT_OK;
    }
    for (size_t i = 0; i < count; ++i) {
        if (name != commands[i].name) {
            continue;
        }
        Args args(argv.begin() + static_cast<std::ptrdiff_t>(first) + 1, argv.end());
        if (args.size() == 1 && IsHelp(args[0])) {
            std::fprintf(io.out, "usage: cambuf %s %s\n  %s\n", commands[i].name, commands[i].synopsis,
                         commands[i].summary);
            return EXIT_OK;
        }
        return commands[i].run(args, io);
    }
    std::fprintf(io.err, "cambuf: unknown command '%s' (try cambuf --help)\n", name.c_str());
    return EXIT_USAGE;
}

}  // namespace Cambuf
