// In-memory streams for running cambuf commands inside a test.
#ifndef CAMBUF_TESTS_CAMBUF_TOOL_TOOL_STREAMS_H
#define CAMBUF_TESTS_CAMBUF_TOOL_TOOL_STREAMS_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"

namespace CambufTest {

// A FILE* that collects what is written to it.
class CapturedStream {
public:
    CapturedStream() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~CapturedStream()
    {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    FILE* File() { return m_file; }
    std::string Text()
    {
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    FILE* m_file;
};

// A FILE* that reads this text.
class InputStream {
public:
    explicit InputStream(std::string text) : m_text(std::move(text))
    {
        m_file = m_text.empty() ? std::fopen("/dev/null", "r") : fmemopen(m_text.data(), m_text.size(), "r");
    }
    ~InputStream() { std::fclose(m_file); }
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    FILE* File() { return m_file; }

private:
    std::string m_text;
    FILE* m_file;
};

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

}  // namespace CambufTest

#endif
