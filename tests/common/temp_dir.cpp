/*
 * Makes a uniquely named directory under the system's temporary path, writes files into it and
 * deletes the tree on destruction.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace CambufTest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "cambuf-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern then holds the real path.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

void TempDir::WriteFile(const std::string& relative, const std::string& content) const
{
    std::filesystem::path file = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace CambufTest
