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
    // that cannot be opened is looked for again on the next call.
    uint64_t Get()
    {
        if (__builtin_expect(!m_loaded.load(std::memory_order_acquire), 0)) {
            LoadMaxAllocBufSize();
        }
        return m_maxSize.load(std::memory_order_relaxed);
    }

    void LoadMaxAllocBufSize();

private:
    MaxAllocBufSize() = default;
    void ScanMaxSize(const std::string& text);

    FfrtMutex m_mutex;
    std::atomic<bool> m_loaded{false};
    // Written under m_mutex before m_loaded is released; read without it.
    std::atomic<uint64_t> m_maxSize{DEFAULT_MAX_SIZE};
};

}  // namespace HalCamera

#endif
