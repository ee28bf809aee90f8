/*
 * Splits CAMBUF_TEST_EMULATOR at whitespace, reading the variable afresh on each call; "emu -L
 * /sys" gives three words and the prefix "emu -L /sys ".
 */
#include "child_emulator.h"

#include <cstdlib>
#include <sstream>

namespace CambufTest {

std::vector<std::string> ChildEmulator()
{
    std::vector<std::string> words;
    const char* value = std::getenv("CAMBUF_TEST_EMULATOR");
    // A string stream cannot be built from a null pointer, so an unset variable becomes empty
    // text.
    std::istringstream text(value != nullptr ? value : "");
    for (std::string word; text >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string ChildEmulatorPrefix()
{
    std::string prefix;
    for (const std::string& word : ChildEmulator()) {
        prefix += word + " ";
    }
    return prefix;
}

}  // namespace CambufTest
