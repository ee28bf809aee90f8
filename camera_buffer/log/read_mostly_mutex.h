// A reader-writer lock for tables that every buffer reads and few calls
// change. A reader takes one of a few mutexes, picked once per thread, so
// readers on different threads touch different cache lines and do not wait
// on each other; a writer takes all of them, always in index order.
#ifndef CAMERA_BUFFER_LOG_READ_MOSTLY_MUTEX_H
#define CAMERA_BUFFER_LOG_READ_MOSTLY_MUTEX_H

#include <array>
#include <atomic>
#include <cstddef>

#include "log/ffrt_mutex.h"

namespace HalCamera {

class ReadMostlyMutex {
public:
    static constexpr size_t SLOTS = 8;

    ReadMostlyMutex() = default;
    ReadMostlyMutex(const ReadMostlyMutex&) = delete;
    ReadMostlyMutex& operator=(const ReadMostlyMutex&) = delete;

    // Lockable, for std::lock_guard: the writer's side.
    void lock()
    {
        for (Slot& slot : m_slots) {
            slot.mutex.lock();
        }
    }
    void unlock()
    {
        for (auto slot = m_slots.rbegin(); slot != m_slots.rend(); ++slot) {
            slot->mutex.unlock();
        }
    }

    // The reader's side. It keeps the slot it took: a task may resume on
    // another thread before it lets go.
    class Reader {
    public:
        explicit Reader(const ReadMostlyMutex& mutex) : m_mutex(mutex.m_slots[ThreadSlot()].mutex) { m_mutex.lock(); }
        ~Reader() { m_mutex.unlock(); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

    private:
        FfrtMutex& m_mutex;
    };

private:
    struct alignas(64) Slot {
        mutable FfrtMutex mutex;
    };

    // Threads take the slots in turn, so eight threads started together get one each.
    static size_t ThreadSlot()
    {
        static std::atomic<size_t> next{0};
        thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % SLOTS;
        return slot;
    }

    std::array<Slot, SLOTS> m_slots;
};

}  // namespace HalCamera

#endif
