// Records split by the address of what they describe, one lock per shard:
// camera threads that create and release buffers at once rarely meet on the
// same lock.
#ifndef CAMERA_BUFFER_MONITOR_ADDRESS_SHARDS_H
#define CAMERA_BUFFER_MONITOR_ADDRESS_SHARDS_H

#include <array>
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

template <typename Content>
class AddressShards {
public:
    // A line of its own: a neighbour's lock word does not bounce with it.
    struct alignas(64) Shard : Content {
        mutable ShardMutex mutex;
    };

    static constexpr size_t COUNT = 32;

    Shard& Of(const void* address) { return m_shards[IndexOf(address)]; }
    const Shard& Of(const void* address) const { return m_shards[IndexOf(address)]; }

    // Every shard locked, always in index order, so two walks never deadlock
    // and a walk sees one moment of all records.
    class AllLocked {
    public:
        explicit AllLocked(const AddressShards& shards) : m_shards(shards)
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
        const AddressShards& m_shards;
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
    static size_t IndexOf(const void* address)
    {
        // Heap objects a few cache lines apart: a multiplicative hash spreads
        // neighbouring addresses over the shards.
        constexpr uint64_t GOLDEN = 0x9E3779B97F4A7C15ULL;
        constexpr unsigned SHIFT = 59;  // 64 - log2(COUNT)
        return static_cast<size_t>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) * GOLDEN) >> SHIFT);
    }

    std::array<Shard, COUNT> m_shards;
};

}  // namespace HalCamera

#endif
