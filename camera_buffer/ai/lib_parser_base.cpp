/*
 * Loads a library from its resolved device path, counts its users and resolves symbols by name.
 * InitUpTo and Reset change the handle and the count under m_mutex; CallFunc takes the same mutex
 * and reaches GetFunction through ResolveForCall. A call needs an earlier successful Init, since
 * GetFunction refuses to resolve while the count is 0.
 */
#include "ai/lib_parser_base.h"

#include <dlfcn.h>
#include <climits>

#include "device_path.h"
#include "log/hal_log.h"
#include "log/osa.h"

HAL_LOG_TAG("LibParserBase");

namespace HalCamera {
namespace {
constexpr size_t RESOLVED_PATH_BYTES = PATH_MAX;

const char* TextOrNone(const char* text)
{
    return (text != nullptr) ? text : "";
}
}  // namespace

LibParserBase::LibParserBase(const std::string& libPath) : m_libPath(libPath) {}

// Takes no lock, so no other thread may still be using the loader; the library is closed whatever
// the count was.
LibParserBase::~LibParserBase()
{
    m_initCnt.store(0, std::memory_order_release);
    UnLoad();
}

void LibParserBase::Init()
{
    InitUpTo(UINT32_MAX);
}

void LibParserBase::InitUpTo(uint32_t maxCount)
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    if (m_handle == nullptr && !Load()) {
        CAM_LOGE("Init<27>: Load lib[%{public}s] failed", m_libPath.c_str());
        return;
    }
    uint32_t count = m_initCnt.load(std::memory_order_relaxed);
    // At the limit the call still succeeds without counting: with maxCount 1, a second Init leaves
    // the count at 1. With UINT32_MAX the limit keeps the count from wrapping to 0.
    if (count < maxCount) {
        ++count;
        m_initCnt.store(count, std::memory_order_release);
    }
    CAM_LOGI("Init<31>: lib[%{public}s] init sucessully, m_initCnt:%{public}u", m_libPath.c_str(), count);
}

void LibParserBase::Reset()
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    uint32_t count = m_initCnt.load(std::memory_order_relaxed);
    // A surplus Reset ends here; decrementing 0 would wrap the unsigned count to 4294967295.
    if (count == 0) {
        return;
    }
    --count;
    m_initCnt.store(count, std::memory_order_release);
    if (count == 0) {
        UnLoad();
    }
    CAM_LOGI("Reset<48>: lib[%{public}s] reset successfully, m_initCnt:%{public}u", m_libPath.c_str(), count);
}

bool LibParserBase::Load()
{
    char resolved[RESOLVED_PATH_BYTES] = {};
    if (Os::Osa::RealPath(GetDevicePath(m_libPath).c_str(), resolved) == nullptr) {
        CAM_LOGE("Load<57>: realpath failed");
        return false;
    }
    if (m_handle != nullptr) {
        return true;
    }
    void* handle = Os::Osa::DlOpen(resolved, RTLD_LAZY);
    if (handle == nullptr) {
        CAM_LOGE("Load<66>: Load lib failed,lib[%{public}s],errmsg [%{public}s]", resolved,
                 TextOrNone(Os::Osa::DlError()));
        return false;
    }
    m_handle = handle;
    CAM_LOGI("Load<69>: Load lib[%{public}s] success", resolved);
    return true;
}

void LibParserBase::UnLoad()
{
    if (m_handle == nullptr) {
        return;
    }
    // Cached addresses point into the library, so they must go before it is closed.
    m_symbols.clear();
    int ret = Os::Osa::DlClose(m_handle);
    // Cleared even when closing failed, so that the handle is not closed twice and a later Init
    // loads afresh.
    m_handle = nullptr;
    if (ret != 0) {
        CAM_LOGE("UnLoad<80>: dlclose failed,errmsg [%{public}s]", TextOrNone(Os::Osa::DlError()));
        return;
    }
    CAM_LOGI("UnLoad<83>: Unload lib[%{public}s] success", m_libPath.c_str());
}

// A snapshot taken without the lock: another thread's Reset may unload right after it, which is
// why GetFunction checks again under the mutex.
bool LibParserBase::IsSoLoaded() const
{
    if (m_initCnt.load(std::memory_order_acquire) == 0) {
        CAM_LOGE("IsSoLoaded<138>: %{public}s not loaded", m_libPath.c_str());
        return false;
    }
    return true;
}

void* LibParserBase::GetFunction(const std::string& name)
{
    if (m_initCnt.load(std::memory_order_acquire) == 0 || m_handle == nullptr) {
        CAM_LOGE("GetFunction<167>: not initted yet");
        return nullptr;
    }
    std::string key = m_libPath + ":" + name;
    auto cached = m_symbols.find(key);
    if (cached != m_symbols.end()) {
        CAM_LOGV("GetFunction<174>: use loaded symbol %{public}s", name.c_str());
        return cached->second;
    }
    (void)Os::Osa::DlError();
    // The DlError call above discards any older error, so the text read after this lookup belongs
    // to it.
    void* address = Os::Osa::DlSym(m_handle, name.c_str());
    const char* error = Os::Osa::DlError();
    if (address == nullptr) {
        CAM_LOGE("GetFunction<182>: dlsym %{public}s failed,errmsg [%{public}s]", name.c_str(), TextOrNone(error));
        return nullptr;
    }
    // Only found addresses are cached; a name that failed is looked up again on the next call.
    m_symbols.emplace(key, address);
    CAM_LOGV("GetFunction<186>: dlsym %{public}s successfully", name.c_str());
    return address;
}

void* LibParserBase::ResolveForCall(const std::string& name)
{
    CAM_LOGV("CallFunc<101>: dlopen CallFunc[%{public}s]", name.c_str());
    void* function = GetFunction(name);
    if (function == nullptr) {
        CAM_LOGE("CallFunc<104>: func[%{public}s] is null", name.c_str());
    }
    return function;
}

}  // namespace HalCamera
