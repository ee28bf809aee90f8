// Bounds-checked memory and string functions (host stand-in). Each takes the
// capacity of its destination and reports a failure instead of writing past it.
#ifndef PLATFORM_SECUREC_H
#define PLATFORM_SECUREC_H

#include <cstdarg>
#include <cstddef>

using errno_t = int;

constexpr errno_t EOK = 0;

extern "C" {
errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count);
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);
// Returns the number of characters written, or -1 when the text does not fit
// into min(destMax - 1, count) characters (the buffer then holds an empty string).
int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int sscanf_s(const char* buffer, const char* format, ...) __attribute__((format(scanf, 2, 3)));
// Writes as much as fits and returns the length written; -1 on a bad argument
// or a formatting error.
int vsnprintf_truncated_s(char* dest, size_t destMax, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
}

#endif
