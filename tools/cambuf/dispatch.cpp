#include "dispatch.h"

#include <cstdint>
#include <cstring>

#include "camera_buffer_log_api.h"
#include "camera_buffer_version.h"
#include "library_log.h"
#include "log/buffer_config.h"
#include "number_parse.h"

namespace Cambuf {
namespace {

void PrintUsage(const Command* commands, size_t count, FILE* out)
{
    std::fprintf(out, "usage: cambuf [OPTIONS] COMMAND [ARGS]\n\nCommands:\n");
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(out, "  %s %s\n      %s\n", commands[i].name, commands[i].synopsis, commands[i].summary);
    }
    std::fprintf(out,
                 "\nOptions:\n"
                 "  --verbose            show the library's own log lines as they happen\n"
                 "  --log FILE           append the library's log lines to FILE\n"
                 "  --hal-log-level N    how much the library logs: 0 nothing, 1 errors (the default 4 adds\n"
                 "                       warnings, information and debug lines, 5 everything)\n"
                 "  --version            the version of cambuf and of the library\n"
                 "  --help, help [COMMAND]\n"
                 "\n"
                 "Numbers are decimal or 0x-prefixed hexadecimal. A size is WIDTHxHEIGHT or WIDTH HEIGHT.\n"
                 "The size limit comes from %s\n"
                 "(the directory from CAMBUF_HAL_REPOSITORY); without it the default limit of 512 MiB applies.\n"
                 "\n"
                 "Exit status: 0 done; 1 the library refused a layout or request, or a check failed;\n"
                 "2 the command line is wrong.\n",
                 HalCamera::BufferConfig::Path().c_str());
}

void PrintCommandUsage(const Command& command, FILE* out)
{
    std::fprintf(out, "usage: cambuf %s %s\n  %s\n%s", command.name, command.synopsis, command.summary,
                 command.details);
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h" || arg == "help";
}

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

int UsageError(CommandIo& io, const char* command, const std::string& message)
{
    std::fprintf(io.err, "cambuf %s: %s\n", command, message.c_str());
    return EXIT_USAGE;
}

int Dispatch(const Command* commands, size_t count, const Args& argv, CommandIo& io)
{
    LibraryLogChoice logChoice;
    size_t first = 0;
    for (; first < argv.size() && argv[first].rfind("--", 0) == 0 && !IsHelp(argv[first]); ++first) {
        const std::string& option = argv[first];
        if (option == "--version") {
            std::fprintf(io.out, "cambuf %s (camera_buffer library %s)\n", CAMERA_BUFFER_VERSION,
                         CAMERA_BUFFER_VERSION);
            return EXIT_OK;
        }
        if (option == "--verbose") {
            logChoice.verbose = true;
            continue;
        }
        bool takesValue = option == "--log" || option == "--hal-log-level";
        if (!takesValue) {
            std::fprintf(io.err, "cambuf: unknown option '%s' (try cambuf --help)\n", option.c_str());
            return EXIT_USAGE;
        }
        if (first + 1 == argv.size()) {
            std::fprintf(io.err, "cambuf: %s needs a value\n", option.c_str());
            return EXIT_USAGE;
        }
        const std::string& value = argv[++first];
        uint32_t level = 0;
        if (option == "--log") {
            logChoice.file = value;
        } else if (!ParseU32(value, level) || level > INT32_MAX) {
            std::fprintf(io.err, "cambuf: bad log level '%s' (a number, 0 to 5)\n", value.c_str());
            return EXIT_USAGE;
        } else {
            gHalLogLevel = static_cast<int32_t>(level);
        }
    }
    if (first == argv.size()) {
        std::fprintf(io.err, "cambuf: no command given (try cambuf --help)\n");
        return EXIT_USAGE;
    }
    const std::string& name = argv[first];
    if (IsHelp(name)) {
        if (first + 1 == argv.size()) {
            PrintUsage(commands, count, io.out);
            return EXIT_OK;
        }
        const Command* command = Find(commands, count, argv[first + 1]);
        if (command == nullptr) {
            return UnknownCommand(io, argv[first + 1]);
        }
        PrintCommandUsage(*command, io.out);
        return EXIT_OK;
    }
    const Command* command = Find(commands, count, name);
    if (command == nullptr) {
        return UnknownCommand(io, name);
    }
    Args args(argv.begin() + static_cast<std::ptrdiff_t>(first) + 1, argv.end());
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            PrintCommandUsage(*command, io.out);
            return EXIT_OK;
        }
    }
    RouteLibraryLog(logChoice);
    return command->run(args, io);
}

}  // namespace Cambuf
