/*
 * Turns typed text into unsigned integers with one scanner that stops at the first character it
 * cannot use; its callers decide what may follow. ParseU64 demands that the scan stop exactly at
 * the end, ParseU32 adds a range check on top, and ParseDimensions expects an x at the stop.
 * Results pass through locals, so an output argument changes only on success.
 */
#include "number_parse.h"

namespace Cambuf {
namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool HasHexPrefix(const char* begin, const char* end)
{
    return end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
}

// Reads the longest number at begin; returns its end, or nullptr when there is
// none or it overflows 64 bits.
const char* ScanU64(const char* begin, const char* end, uint64_t& value)
{
    uint64_t result = 0;
    const char* p = begin;
    // Without a hex digit after the prefix the text counts as decimal: "0xg" scans as 0 and stops
    // at the x.
    if (HasHexPrefix(begin, end) && HexDigit(begin[2]) >= 0) {
        for (p = begin + 2; p < end && HexDigit(*p) >= 0; ++p) {
            // The shift pushes out the top four bits, so they must still be zero. Leading zeros
            // therefore never overflow, but a seventeenth significant digit does.
            if (result > (UINT64_MAX >> 4)) {
                return nullptr;
            }
            result = (result << 4) | static_cast<uint64_t>(HexDigit(*p));
        }
    } else {
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            uint64_t digit = static_cast<uint64_t>(*p - '0');
            // Tests result * 10 + digit without computing it, as that could wrap. At
            // 1844674407370955161 a digit of 5 still fits, giving UINT64_MAX, while 6 lowers the
            // limit to 1844674407370955160 and fails.
            if (result > (UINT64_MAX - digit) / 10) {
                return nullptr;
            }
            result = result * 10 + digit;
        }
        if (p == begin) {
            return nullptr;
        }
    }
    value = result;
    return p;
}

}  // namespace

bool ParseU64(const char* begin, const char* end, uint64_t& value)
{
    uint64_t result = 0;
    if (ScanU64(begin, end, result) != end) {
        return false;
    }
    value = result;
    return true;
}

bool ParseU32(const char* begin, const char* end, uint32_t& value)
{
    uint64_t result = 0;
    if (!ParseU64(begin, end, result) || result > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

bool ParseU64(const std::string& text, uint64_t& value)
{
    return ParseU64(text.data(), text.data() + text.size(), value);
}

bool ParseU32(const std::string& text, uint32_t& value)
{
    return ParseU32(text.data(), text.data() + text.size(), value);
}

bool ParseDimensions(const std::string& text, uint32_t& width, uint32_t& height)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    uint64_t first = 0;
    const char* separator = ScanU64(begin, end, first);
    // An x is no hex digit, so "0x780x0x438" stops at the second x with first = 1920. The null and
    // end tests must precede the dereference.
    if (separator == nullptr || separator == end || (*separator != 'x' && *separator != 'X') || first > UINT32_MAX) {
        return false;
    }
    uint32_t second = 0;
    if (!ParseU32(separator + 1, end, second)) {
        return false;
    }
    width = static_cast<uint32_t>(first);
    height = second;
    return true;
}

}  // namespace Cambuf
