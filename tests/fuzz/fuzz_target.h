// One fuzz target per *_fuzz.cpp. Built with libFuzzer, a target is the
// program's LLVMFuzzerTestOneInput; built into the regression test, it is a
// named entry that the test runs on every seed and every input that ever
// crashed, so a fault found once stays found.
#ifndef CAMBUF_TESTS_FUZZ_FUZZ_TARGET_H
#define CAMBUF_TESTS_FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace CambufFuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

inline std::map<std::string, Entry>& Targets()
{
    static std::map<std::string, Entry> targets;
    return targets;
}

inline bool Register(const char* name, Entry entry)
{
    Targets()[name] = entry;
    return true;
}

// A broken invariant is a crash for the fuzzer and a failure for the test.
[[noreturn]] void Violated(const char* what);

#define FUZZ_CHECK(condition)                   \
    do {                                        \
        if (!(condition)) {                     \
            ::CambufFuzz::Violated(#condition); \
        }                                       \
    } while (0)

}  // namespace CambufFuzz

#ifdef CAMBUF_FUZZ_BUILD
#define CAMBUF_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define CAMBUF_FUZZ_TARGET(name)                                                                     \
    static int name##Fuzz(const uint8_t* data, size_t size);                                         \
    [[maybe_unused]] static const bool name##Registered = ::CambufFuzz::Register(#name, name##Fuzz); \
    static int name##Fuzz(const uint8_t* data, size_t size)
#endif

#endif
