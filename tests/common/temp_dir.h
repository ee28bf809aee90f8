// A temporary directory removed with its contents at the end of its scope.
#ifndef CAMBUF_TESTS_TEMP_DIR_H
#define CAMBUF_TESTS_TEMP_DIR_H

#include <string>

namespace CambufTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes a file below the directory, creating parent folders.
    void WriteFile(const std::string& relative, const std::string& content) const;

private:
    std::string m_path;
};

}  // namespace CambufTest

#endif
