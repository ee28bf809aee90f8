// Chooses the command named by the first argument.
#ifndef CAMBUF_TOOL_DISPATCH_H
#define CAMBUF_TOOL_DISPATCH_H

#include <cstddef>

#include "command.h"

namespace Cambuf {

// argv without the program name. "--help" (alone or after a command name)
// prints the usage to the output stream.
int Dispatch(const Command* commands, size_t count, const Args& argv, CommandIo& io);

}  // namespace Cambuf

#endif
