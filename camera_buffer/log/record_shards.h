// Records split into shards, one lock each. A record goes to the shard of
// the thread that made its buffer: camera threads that create and release
// their own buffers neither meet on a lock nor pull each other's lines.
#ifndef CAMERA_BUFFER_LOG_RECORD_SHARDS_H
#define CAMERA_BUFFER_LOG_RECORD_SHARDS_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/ffrt_mutex.h"

namespace HalCamera {

// A shard is held for one hash insert or erase: a thread that finds it taken
// spins a little before it sleeps, since a sleep and its wake-up cost far
// more than the wait.
class ShardMutex {
public:
    void lock()
    {
        for (int spin = 0; spin < SPINS; ++spin) {
            if (m_mutex.try_lock()) {
                return;
            }
            Pause();
        }
        m_mutex.lock();
    }
    void unlock() { m_mutex.unlock(); }

private:
    static constexpr int SPINS = 64;

    static void Pause()
    {
#if defined(__aarch64__)
        asm volatile("yield" ::: "memory");
#elif defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    FfrtMutex m_mutex;
};

// The shard key of the calling thread. Threads take the keys in turn, so
// threads started together get different shards.
inline uint32_t ThisThreadShardKey()
{
    static std::atomic<uint32_t> next{0};
    thread_local const uint32_t key = next.fetch_add(1, std::memory_order_relaxed);
    return key;
}

template <typename Content>
class RecordShards {
public:
    // A line of its own: a neighbour's lock word does not bounce with it.
    struct alignas(64) Shard : Content {
        mutable ShardMutex mutex;
    };

    static constexpr size_t COUNT = 32;

    Shard& Of(uint32_t key) { return m_shards[key % COUNT]; }
    const Shard& Of(uint32_t key) const { return m_shards[key % COUNT]; }

    // Every shard locked, always in index order, so two walks never deadlock
    // and a walk sees one moment of all records.
    class AllLocked {
    public:
        explicit AllLocked(const RecordShards& shards) : m_shards(shards)
        {
            for (const Shard& shard : m_shards.m_shards) {
                shard.mutex.lock();
            }
        }
        ~AllLocked()
        {
            for (auto shard = m_shards.m_shards.rbegin(); shard != m_shards.m_shards.rend(); ++shard) {
                shard->mutex.unlock();
            }
        }
        AllLocked(const AllLocked&) = delete;
        AllLocked& operator=(const AllLocked&) = delete;

    private:
        const RecordShards& m_shards;
    };

    // Every shard in index order; the caller holds AllLocked.
    template <typename Fn>
    void ForEachShard(Fn fn)
    {
        for (Shard& shard : m_shards) {
            fn(shard);
        }
    }
    template <typename Fn>
    void ForEachShard(Fn fn) const
    {
        for (const Shard& shard : m_shards) {
            fn(shard);
        }
    }

private:
    std::array<Shard, COUNT> m_shards;
};

}  // namespace HalCamera

#endif
