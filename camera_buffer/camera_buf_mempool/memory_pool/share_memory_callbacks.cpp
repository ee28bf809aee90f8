#include "camera_buf_mempool/memory_pool/share_memory_callbacks.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace HalCamera {
namespace {
// The callback sets this thread is inside, innermost last.
thread_local std::vector<const void*> t_setsInFlight;
}  // namespace

// Pins the current set for one call: a replacement waits until it is gone.
class ShareMemoryCallbacks::Call {
public:
    explicit Call(ShareMemoryCallbacks& owner) : m_owner(owner)
    {
        std::lock_guard<FfrtMutex> lock(owner.m_mutex);
        m_set = owner.m_current;
        if (m_set != nullptr) {
            ++m_set->calls;
            t_setsInFlight.push_back(m_set.get());
        }
    }
    ~Call()
    {
        if (m_set == nullptr) {
            return;
        }
        t_setsInFlight.pop_back();
        std::lock_guard<FfrtMutex> lock(m_owner.m_mutex);
        --m_set->calls;
        if (m_set != m_owner.m_current) {
            m_owner.m_callReturned.notify_all();
        }
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const Set* Callbacks() const { return m_set.get(); }

private:
    ShareMemoryCallbacks& m_owner;
    std::shared_ptr<Set> m_set;  // the last reference may go here, after the lock
};

bool ShareMemoryCallbacks::Alloc(uint32_t poolIndex, const std::string& name, uint32_t size,
                                 std::shared_ptr<IShareMemoryItem>& item)
{
    Call call(*this);
    if (call.Callbacks() == nullptr || !call.Callbacks()->alloc) {
        return false;
    }
    item = call.Callbacks()->alloc(poolIndex, name, size);
    return true;
}

bool ShareMemoryCallbacks::Free(uint32_t key, int32_t& result)
{
    Call call(*this);
    if (call.Callbacks() == nullptr || !call.Callbacks()->free) {
        return false;
    }
    result = call.Callbacks()->free(key);
    return true;
}

void ShareMemoryCallbacks::Replace(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb)
{
    std::shared_ptr<Set> fresh;
    if (allocCb || freeCb) {
        fresh = std::make_shared<Set>();
        fresh->alloc = std::move(allocCb);
        fresh->free = std::move(freeCb);
    }
    // The old callables go after the unlock (their captures are the host's),
    // or with the last call of this thread still inside them.
    std::shared_ptr<Set> old;
    std::unique_lock<FfrtMutex> lock(m_mutex);
    old = std::exchange(m_current, std::move(fresh));
    if (old == nullptr) {
        return;
    }
    const auto own = static_cast<uint32_t>(std::count(t_setsInFlight.begin(), t_setsInFlight.end(), old.get()));
    m_callReturned.wait(lock, [&old, own] { return old->calls == own; });
}

}  // namespace HalCamera
