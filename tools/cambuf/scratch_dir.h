// A temporary folder removed with its contents at the end of its scope.
#ifndef CAMBUF_TOOL_SCRATCH_DIR_H
#define CAMBUF_TOOL_SCRATCH_DIR_H

#include <string>

namespace Cambuf {

class ScratchDir {
public:
    explicit ScratchDir(const char* prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool IsReady() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // Creates the file (and its folders) below the folder; false on failure.
    bool WriteFile(const std::string& relative, const std::string& content) const;
    bool MakeDirectory(const std::string& relative) const;

private:
    std::string m_path;
};

}  // namespace Cambuf

#endif
