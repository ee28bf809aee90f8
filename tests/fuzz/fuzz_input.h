// Reads fixed-width fields from a fuzz input; past the end every field is 0.
#ifndef CAMBUF_TESTS_FUZZ_FUZZ_INPUT_H
#define CAMBUF_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CambufFuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T Take()
    {
        T value{};
        size_t count = (m_offset < m_size) ? std::min(sizeof(T), m_size - m_offset) : 0;
        if (count != 0) {
            std::memcpy(&value, m_data + m_offset, count);
        }
        m_offset += sizeof(T);
        return value;
    }
    bool Empty() const { return m_offset >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

}  // namespace CambufFuzz

#endif
