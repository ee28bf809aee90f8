// Programs a test starts (its own binary again, the cambuf tool) run under
// the emulator that runs the test itself when the suite is cross-built:
// CAMBUF_TEST_EMULATOR holds its command words, e.g. "qemu-aarch64-static".
// Unset or empty, they run directly.
#ifndef CAMBUF_TESTS_CHILD_EMULATOR_H
#define CAMBUF_TESTS_CHILD_EMULATOR_H

#include <string>
#include <vector>

namespace CambufTest {

// The emulator's words, to go before a program and its arguments.
std::vector<std::string> ChildEmulator();

// The same as the start of a shell command line ("" or "words... ").
std::string ChildEmulatorPrefix();

}  // namespace CambufTest

#endif
