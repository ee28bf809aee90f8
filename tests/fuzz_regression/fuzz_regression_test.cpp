// Every fuzz target on its seeds and on every input that ever crashed it
// (tests/fuzz/corpus/TARGET and tests/fuzz/regressions/TARGET).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

// A folder that cannot be opened gives an empty list, not an error, so a target that never crashed
// needs no regressions folder. Names starting with a dot are skipped, and the order is whatever
// readdir returns.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                files.push_back(folder + "/" + entry->d_name);
            }
        }
        closedir(dir);
    }
    return files;
}

// Binary mode keeps the bytes exact. A file that cannot be opened reads as empty.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class FuzzRegressionTest : public PlatformFixture {};

TEST_F(FuzzRegressionTest, EveryTargetPassesItsSeedsAndPastCrashes)
{
    // Targets register themselves through static initialisers; with none linked in, the loop below
    // would pass without testing anything.
    ASSERT_FALSE(CambufFuzz::Targets().empty());
    for (const auto& [name, entry] : CambufFuzz::Targets()) {
        size_t inputs = 0;
        for (const char* kind : {"corpus", "regressions"}) {
            for (const std::string& path : FilesIn(std::string(CAMBUF_FUZZ_DIR) + "/" + kind + "/" + name)) {
                SCOPED_TRACE(path);
                std::string bytes = ReadAll(path);
                entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                ++inputs;
            }
        }
        // Counts both folders together, so an input in either one is enough.
        EXPECT_GT(inputs, 0U) << name << " has no seed";
    }
}

}  // namespace
}  // namespace CambufTest
