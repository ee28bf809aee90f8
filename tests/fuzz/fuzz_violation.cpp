/*
 * Prints the broken condition to stderr, then aborts the process.
 */
#include <cstdio>

#include "fuzz_target.h"

namespace CambufFuzz {

void Violated(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace CambufFuzz
