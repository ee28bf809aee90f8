// cambuf: layouts and buffers of the camera buffer library at the command
// line. A command is one entry below and one source file defining its function.
#include <iterator>

#include "command.h"
#include "demo_options.h"
#include "dispatch.h"

namespace Cambuf {
// The source file that defines a command does not see these lines, so a changed parameter list
// shows up only at link time. They must stay in namespace Cambuf: inside the unnamed namespace
// below they would declare different functions, local to this file.
int FormatsCommand(const Args& args, CommandIo& io);
// Both forms of the command, a single layout and --batch, arrive at this one function.
int LayoutCommand(const Args& args, CommandIo& io);
int DemoCommand(const Args& args, CommandIo& io);
int ViewCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace {

// Each entry gives, in this order, the name, the synopsis, a short summary, the detailed help and
// the function to run. Neighbouring string literals join into one text, so the commas between the
// parts matter: leaving one out would merge two texts and shift what follows. Nothing here checks
// the help against the options a command really reads, so a changed option has to be changed in
// both places. For layout those are this entry and the list LayoutCommand passes to ParseOptions,
// which includes LayoutOptions.
const Cambuf::Command COMMANDS[] = {
    {"formats", "[SIZE] [--usage U] [--wide]",
     "every format code the library lays out: its layout in words, strides, plane offsets and size",
     "  SIZE         WIDTHxHEIGHT, or WIDTH HEIGHT, or --width W --height H (default 1920x1080)\n"
     "  --usage U    the buffer's usage flags (default 0); some codes are laid out by usage\n"
     "  --wide       every column (chroma and plane offsets, the calculator) on one line per\n"
     "               code, about 250 characters; without it the table fits 80 columns\n",
     Cambuf::FormatsCommand},
    {"layout", "FORMAT SIZE [--usage U] [--json] [--svg FILE] | --batch",
     "how one buffer is laid out: strides, plane offsets and size, or why the library refuses it",
     "  FORMAT       the pixel format code, as in 269 or 0x10d (cambuf formats lists them)\n"
     "  SIZE         WIDTHxHEIGHT, or WIDTH HEIGHT, or --width W --height H\n"
     "  --usage U    the buffer's usage flags (default 0)\n"
     "  --json       one JSON object instead of the table\n"
     "  --svg FILE   also draw the layout to scale into FILE: each plane a band of its rows, the\n"
     "               padding beyond the width shaded, offsets and sizes labelled\n"
     "  --batch      read lines \"FORMAT WIDTH HEIGHT USAGE\" or \"FORMAT WIDTHxHEIGHT USAGE\" from\n"
     "               standard input and write one JSON object per line, whose \"line\" is the input\n"
     "               line's number; blank lines and lines starting with # are skipped; counts the\n"
     "               refused lines on standard error\n"
     "A refused layout exits with 1 and shows the library's reason instead of numbers.\n",
     Cambuf::LayoutCommand},
    {"demo", Cambuf::DEMO_SYNOPSIS,
     "a short camera session through the library's front door on the host device simulator",
     "  --previews N     preview buffers to allocate (default 3, at most 64)\n"
     "  --preview WxH    their size (default 1920x1080, YUV 4:2:0; at least 640x480)\n"
     "  --raw WxH        the RAW capture buffer's size (default 4000x3000)\n"
     "  --out DIR        where the serialised frame, its PNG and library.log go (default\n"
     "                   $TMPDIR/cambuf-demo); made when missing, refused up front when it\n"
     "                   cannot be written into\n"
     "  --verbose        also show the library's log lines as they happen\n"
     "Exits with 1 if any check failed or anything was left behind.\n",
     Cambuf::DemoCommand},
    {"view", "FILE --png OUT.png [--usage U] [--bayer ORDER]",
     "a frame file of the library's serializer as a PNG picture",
     "  FILE           a frame file: the serializer's 28-byte record and the buffer's bytes\n"
     "  --png FILE     the picture to write\n"
     "  --usage U      the usage the frame was allocated with (default 0): the record holds none,\n"
     "                 and the layout is recomputed through the library for it; a record whose\n"
     "                 size or stride differs from that layout is refused\n"
     "  --bayer ORDER  the colour filter of a Bayer RAW frame: RGGB (the default), BGGR, GRBG or GBRG\n"
     "Shows what a V4L2 or DRM format describes, with its chroma and channel order and sample\n"
     "depth: YUV 4:2:0 with 8 or 16-bit samples (semi-planar and planar), RGB, grey and Bayer RAW\n"
     "(16-bit samples at the usage's bit depth, 10 and 12-bit packed; one colour per 2x2 cell).\n"
     "Any other format, or a frame that cannot be read, exits with 2 and the reason.\n",
     Cambuf::ViewCommand},
};

}  // namespace

// Hands the table, the user's words and the standard streams to Dispatch, whose return value
// becomes the exit status of the process.
int main(int argc, char** argv)
{
    // LayoutCommand writes through these streams and does not name stdout or stderr itself, so
    // other streams can be put in here without touching it.
    Cambuf::CommandIo io{stdin, stdout, stderr};
    // Skips the program's own name, so args[0] is the first word the user typed.
    Cambuf::Args args(argv + 1, argv + argc);
    // std::size takes the count from the table itself, so a new entry needs no change here.
    return Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), args, io);
}
