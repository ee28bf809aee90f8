// System parameter service (host stand-in).
#ifndef PLATFORM_PARAMETER_H
#define PLATFORM_PARAMETER_H

#include <cstdint>

extern "C" {
// Copies the value of key (or def when the key is unset) into value,
// NUL-terminated, and returns its length; negative when the key is unset and
// def is null, when the value does not fit into len - 1 characters, or when
// the service fails.
int GetParameter(const char* key, const char* def, char* value, uint32_t len);
}

#endif
