/*
 * Checks the arguments first and then hands the work to the C library. A copy or fill that is too
 * large still changes the destination: all destMax bytes are zeroed or filled, and ERANGE is
 * returned. Of the two formatters, snprintf_s gives up a text that does not fit, while
 * vsnprintf_truncated_s keeps the part that does.
 */
#include "securec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count)
{
    if (dest == nullptr || src == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return ERANGE;
    }
    // memmove lets source and destination overlap.
    std::memmove(dest, src, count);
    return EOK;
}

errno_t memset_s(void* dest, size_t destMax, int c, size_t count)
{
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        std::memset(dest, c, destMax);
        return ERANGE;
    }
    std::memset(dest, c, count);
    return EOK;
}

int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
{
    if (dest == nullptr || destMax == 0 || format == nullptr) {
        return -1;
    }
    // The limit leaves room for the terminator: destMax 8 and count 20 give 7, and vsnprintf is
    // told 8 bytes. destMax is not zero here, so the subtraction cannot wrap.
    size_t limit = (count < destMax - 1) ? count : destMax - 1;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(dest, limit + 1, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) > limit) {
        dest[0] = '\0';
        return -1;
    }
    return written;
}

int sscanf_s(const char* buffer, const char* format, ...)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    int converted = std::vsscanf(buffer, format, args);
    va_end(args);
    return converted;
}

int vsnprintf_truncated_s(char* dest, size_t destMax, const char* format, va_list args)
{
    if (dest == nullptr || destMax == 0 || format == nullptr) {
        return -1;
    }
    int written = std::vsnprintf(dest, destMax, format, args);
    if (written < 0) {
        dest[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the whole text would have had, so a cut text is reported as
    // destMax - 1, the characters really stored.
    return (static_cast<size_t>(written) >= destMax) ? static_cast<int>(destMax - 1) : written;
}
}
