/*
 * Creates a uniquely named folder under the system's temporary directory and deletes it on
 * destruction. An empty m_path records that creation failed; check IsReady before writing, because
 * paths joined to an empty m_path are relative to the working directory.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Cambuf {

ScratchDir::ScratchDir(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name only after
    // success.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

ScratchDir::~ScratchDir()
{
    if (!m_path.empty()) {
        std::error_code error;
        // Passing error keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, error);
    }
}

bool ScratchDir::WriteFile(const std::string& relative, const std::string& content) const
{
    std::filesystem::path file = std::filesystem::path(m_path) / relative;
    if (!MakeDirectory(file.parent_path().lexically_relative(m_path).string())) {
        return false;
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << content;
    return static_cast<bool>(stream);
}

bool ScratchDir::MakeDirectory(const std::string& relative) const
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_path) / relative, error);
    return !error;
}

}  // namespace Cambuf
