// One vendor library loaded at run time: a reference-counted load, symbols
// resolved by name with a cache, and calls made under the loader's mutex so
// that every call through one loader is serialised.
#ifndef CAMERA_BUFFER_AI_LIB_PARSER_BASE_H
#define CAMERA_BUFFER_AI_LIB_PARSER_BASE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "log/ffrt_mutex.h"

namespace HalCamera {

class LibParserBase {
public:
    // The library's fixed device path; nothing is loaded yet.
    explicit LibParserBase(const std::string& libPath);
    virtual ~LibParserBase();
    LibParserBase(const LibParserBase&) = delete;
    LibParserBase& operator=(const LibParserBase&) = delete;

    // Loads the library on the first call; each successful call counts once.
    virtual void Init();
    // Undoes one counted Init; the last one unloads the library.
    virtual void Reset();

    // A counted Init is outstanding and the library is held.
    bool IsSoLoaded() const;
    uint32_t InitCount() const { return m_initCnt.load(std::memory_order_acquire); }

    // The function's result, or nothing when the symbol cannot be resolved.
    // The function runs under the loader's mutex.
    template <typename Fn, typename... Args>
    std::optional<std::invoke_result_t<Fn*, Args...>> CallFunc(const std::string& name, Args... args)
    {
        std::lock_guard<FfrtMutex> lock(m_mutex);
        Fn* function = reinterpret_cast<Fn*>(ResolveForCall(name));
        if (function == nullptr) {
            return std::nullopt;
        }
        return function(args...);
    }

protected:
    // Init with the count held at no more than maxCount.
    void InitUpTo(uint32_t maxCount);

private:
    bool Load();
    void UnLoad();
    // The caller holds m_mutex.
    void* GetFunction(const std::string& name);
    void* ResolveForCall(const std::string& name);

    std::atomic<uint32_t> m_initCnt{0};
    void* m_handle = nullptr;
    const std::string m_libPath;
    FfrtMutex m_mutex;
    std::map<std::string, void*> m_symbols;  // path + ":" + name -> address
};

}  // namespace HalCamera

#endif
