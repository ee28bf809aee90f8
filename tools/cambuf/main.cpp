// cambuf: layouts of the camera buffer library at the command line. A command
// is one entry below and one source file defining its function.
#include <iterator>

#include "command.h"
#include "demo_options.h"
#include "dispatch.h"

namespace Cambuf {
int FormatsCommand(const Args& args, CommandIo& io);
int LayoutCommand(const Args& args, CommandIo& io);
int DemoCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace {

const Cambuf::Command COMMANDS[] = {
    {"formats", "[WIDTHxHEIGHT] [--usage U]",
     "every format code with its calculator, strides, plane offsets and size (default 1920x1080, usage 0)",
     Cambuf::FormatsCommand},
    {"layout", "FORMAT WIDTHxHEIGHT [--usage U] [--json] | --batch",
     "one layout as Calc stores it, with GetStride and GetSize; --batch reads lines "
     "\"FORMAT WIDTH HEIGHT USAGE\" from stdin and writes one JSON object per line",
     Cambuf::LayoutCommand},
    {"demo", Cambuf::DEMO_SYNOPSIS,
     "a short camera session through the library's front door on the host device simulator: buffers made, "
     "mapped, maintained, blackened, serialised, monitored and released; the library's log goes to a file",
     Cambuf::DemoCommand},
};

}  // namespace

int main(int argc, char** argv)
{
    Cambuf::CommandIo io{stdin, stdout, stderr};
    Cambuf::Args args(argv + 1, argv + argc);
    return Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), args, io);
}
