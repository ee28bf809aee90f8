// The library-wide maximum allocation size, read once from the configuration
// file ("MaxIonAllocBuffSize", hexadecimal digits).
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_MAX_ALLOC_BUF_SIZE_H
#define CAMERA_BUFFER_IMAGE_FORMAT_MAX_ALLOC_BUF_SIZE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "log/ffrt_mutex.h"

namespace HalCamera {

// Hidden: internal to the library, so that Calc reaches the instance without
// the symbol interposition of exported names.
class __attribute__((visibility("hidden"))) MaxAllocBufSize {
public:
    static constexpr uint64_t DEFAULT_MAX_SIZE = 0x20000000;

    static MaxAllocBufSize& Instance()
    {
        static MaxAllocBufSize instance;
        return instance;
    }

    // The limit, loading it first while the file has not been read; a file
    // that cannot be opened is looked for again on the next call. Static: the
    // instance, and the guard of its first use, are needed only to load.
    static uint64_t Get()
    {
        if (__builtin_expect(!s_loaded.load(std::memory_order_acquire), 0)) {
            LoadMaxAllocBufSize();
        }
        return s_maxSize.load(std::memory_order_relaxed);
    }

    // Out of line: Get's callers keep no registers for it.
    static void LoadMaxAllocBufSize();

private:
    MaxAllocBufSize() = default;
    static void ScanMaxSize(const std::string& text);

    FfrtMutex m_mutex;
    // Constant-initialised, so that a Calc reaches them without a guard.
    static inline std::atomic<bool> s_loaded{false};
    // Written under m_mutex before s_loaded is released; read without it.
    static inline std::atomic<uint64_t> s_maxSize{DEFAULT_MAX_SIZE};
};

}  // namespace HalCamera

#endif
