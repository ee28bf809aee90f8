// The whole content of a file; empty when it cannot be read.
#ifndef CAMBUF_TESTS_READ_FILE_H
#define CAMBUF_TESTS_READ_FILE_H

#include <fstream>
#include <sstream>
#include <string>

namespace CambufTest {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace CambufTest

#endif
