// Platform tracer (host stand-in).
#ifndef PLATFORM_HITRACE_METER_H
#define PLATFORM_HITRACE_METER_H

#include <cstdint>
#include <string>

void StartTrace(uint64_t tag, const std::string& name, float limit = -1.0f);
void FinishTrace(uint64_t tag);
// Whether sections of this tag are recorded now; while not, StartTrace and
// FinishTrace do nothing, so callers may skip building the label.
bool IsTagEnabled(uint64_t tag);

#endif
