// Threads share a set of buffers and run a seeded random mix of every front
// door operation on them; at the end nothing may be left behind.
// CAMBUF_STRESS_SECONDS, CAMBUF_STRESS_THREADS and CAMBUF_STRESS_SEED lengthen
// or vary a run.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"
#include "monitor/camera_buffer_monitor.h"
#include "owned_import.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

// An unset or empty variable gives the fallback. Base 0 lets strtoull take decimal, 0x hex and
// octal with a leading 0, so "010" reads as 8; text that isn't a number gives 0, not the fallback.
uint64_t FromEnvironment(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return (text != nullptr && text[0] != '\0') ? std::strtoull(text, nullptr, 0) : fallback;
}

// The slots through which the workers pass buffers to each other. The mutex guards the slots, not
// the buffers: Get hands out a shared_ptr copy, so a buffer stays alive for a worker that is using
// it while another worker replaces the slot.
class SharedBuffers {
public:
    explicit SharedBuffers(size_t slots) : m_slots(slots) {}

    BufferRef Get(size_t slot)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The modulo lets callers pass slot + 1 or slot + 2 without a range check: with 24 slots,
        // 25 lands in slot 1.
        return m_slots[slot % m_slots.size()];
    }
    // The previous content is dropped by the caller, outside the lock.
    BufferRef Put(size_t slot, BufferRef buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_slots[slot % m_slots.size()], buffer);
        return buffer;
    }
    void Clear()
    {
        // Declared outside the inner scope, so the buffers are destroyed after the mutex is
        // released. Clear leaves no slots, and Get and Put take the slot modulo their count, so it
        // must come after the last call of either.
        std::vector<BufferRef> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.swap(m_slots);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<BufferRef> m_slots;
};

// Device types that both the workers and StressPool use. A type added here is also mapped for the
// pool's buffer, which its parts depend on.
constexpr uint32_t DEVICES[] = {256, 258, 259, 263};

// OPERATIONS comes last and so equals the number of real operations; Cycle uses it as the bound of
// its draw. A new operation goes before it and needs a case in the switch.
enum Operation {
    ALLOCATE,
    POOL_PART,
    IMPORT,
    MAP_DEVICE,
    SPLIT,
    CLONE,
    CACHE_RANGE,
    SERIALIZE,
    READ,
    RELEASE,
    OPERATIONS
};

// A pool over a buffer mapped on every device of the mix, so that its parts
// have an address wherever the mix asks; destroyed after the last part.
class StressPool {
public:
    StressPool()
    {
        // 1024 x 1024 pixels of four bytes make a pool of 4 MiB.
        m_buffer = CameraBufferOperator::AllocCamBuffer(1024, 1024, FORMAT_RGBA_8888, USAGE_CPU, "stress-pool");
        for (uint32_t device : DEVICES) {
            m_ok = m_buffer != nullptr && m_buffer->GetIova(device, 0, true) != 0;
        }
        // The pool is created after the device mappings, and not at all when m_ok is already
        // false.
        m_ok = m_ok &&
               CameraBufferOperator::CreateMemoryPool(m_buffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                                      HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, m_index) == HalCamera::OK;
    }
    // The destructor's body runs before the members go, so the pool is destroyed while m_buffer
    // still holds its memory.
    ~StressPool() { (void)CameraBufferOperator::DestroyMemoryPool(m_index); }
    StressPool(const StressPool&) = delete;
    StressPool& operator=(const StressPool&) = delete;

    bool Ok() const { return m_ok; }
    uint32_t Index() const { return m_index; }

private:
    BufferRef m_buffer;
    uint32_t m_index = 0;
    bool m_ok = false;
};

// One thread's share of the mix. The generator and the record buffer belong to the worker and need
// no lock; the slots are what it shares. A cycle draws a slot and an operation, and counts an
// operation that doesn't apply to the slot's content as a success.
class StressWorker {
public:
    StressWorker(SharedBuffers& buffers, uint32_t poolIndex, uint64_t seed)
        : m_buffers(buffers), m_poolIndex(poolIndex), m_random(seed)
    {
    }

    // false when an operation that must succeed failed.
    bool Cycle()
    {
        size_t slot = Pick(SLOTS);
        // This reference keeps the buffer alive to the end of the cycle, whatever other workers
        // put into the slot meanwhile.
        BufferRef buffer = m_buffers.Get(slot);
        switch (static_cast<Operation>(Pick(OPERATIONS))) {
            case ALLOCATE: {
                // About one allocation in four asks for contiguous memory as well.
                uint64_t usage = Pick(4) == 0 ? (USAGE_CPU | USAGE_CONTIGUOUS) : USAGE_CPU;
                // Sizes run from 16 x 16 to 271 x 79 pixels, which is 1024 to 85636 bytes before
                // any rounding up.
                BufferRef made = CameraBufferOperator::AllocCamBuffer(16 + static_cast<uint32_t>(Pick(256)),
                                                                      16 + static_cast<uint32_t>(Pick(64)),
                                                                      FORMAT_RGBA_8888, usage, "stress");
                if (made == nullptr) {
                    return false;
                }
                (void)m_buffers.Put(slot, made);
                return true;
            }
            case POOL_PART: {
                // The slots hold at most 24 parts of 64 KiB: the pool never runs out.
                BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(
                    m_poolIndex, static_cast<uint32_t>((1 + Pick(16)) * PAGE), "stress-part");
                if (part == nullptr) {
                    return false;
                }
                (void)m_buffers.Put(slot, part);
                return true;
            }
            case IMPORT: {
                if (buffer == nullptr || buffer->GetSharedFd() < 0) {
                    return true;
                }
                // One page is imported whatever the source's size. The import goes into the next
                // slot, so the source stays in its own and both live side by side on the same
                // memory.
                BufferRef imported =
                    ImportOwnDescriptor(buffer->GetSharedFd(), static_cast<uint32_t>(PAGE), "stress-import");
                if (imported == nullptr) {
                    return false;
                }
                (void)m_buffers.Put(slot + 1, imported);
                return true;
            }
            case MAP_DEVICE:
                // Relies on StressPool having mapped its buffer on each entry of DEVICES;
                // otherwise a pool part could fail here.
                return buffer == nullptr || buffer->GetIova(DEVICES[Pick(std::size(DEVICES))], 0, true) != 0;
            case SPLIT: {
                if (buffer == nullptr || buffer->GetSize() < 2 * 64) {
                    return true;
                }
                // Offsets are multiples of 64 and the size is at least 1 and at most what is left.
                // For 200 bytes the offset is 0, 64 or 128, and at 128 the size is 1 to 72, so the
                // region can't pass the end.
                uint64_t offset = Pick(buffer->GetSize() / 64) * 64;
                uint64_t size = 1 + Pick(buffer->GetSize() - offset);
                BufferRef region = CameraBufferOperator::SplitCamBuffer(buffer, Region(offset, size), "stress-split");
                if (region == nullptr) {
                    return false;
                }
                (void)m_buffers.Put(slot + 1, region);
                return true;
            }
            case CLONE: {
                if (buffer == nullptr) {
                    return true;
                }
                // A failed clone is put into the slot as null, which later cycles take for an
                // empty slot, and the failure is still returned.
                BufferRef clone = CameraBufferOperator::CloneCamBuffer(buffer, "stress-clone");
                (void)m_buffers.Put(slot + 2, clone);
                return clone != nullptr;
            }
            case CACHE_RANGE: {
                if (buffer == nullptr) {
                    return true;
                }
                uint64_t offset = Pick(buffer->GetSize());
                // The + 1 allows the whole rest as well as a size of 0, so an empty range has to
                // succeed too. With 1000 bytes and offset 999 the size is 0 or 1.
                uint64_t size = Pick(buffer->GetSize() - offset + 1);
                int32_t status =
                    (Pick(2) == 0) ? buffer->CacheCleanLocal(offset, size) : buffer->CacheInvalidateLocal(offset, size);
                // An import carries no usage, so nothing asks for its maintenance.
                return status == HalCamera::OK || (buffer->GetUsage() & USAGE_CPU) == 0;
            }
            case SERIALIZE: {
                if (buffer == nullptr) {
                    return true;
                }
                auto serializer = buffer->GetSerializer();
                uint64_t size = 0;
                // The size has to be known before Serialize, which writes into m_record. The
                // vector is kept between cycles, so its memory is reused.
                serializer->GetSerializeSize(size);
                m_record.resize(size);
                zk::SerializeInfo info{m_record.data(), m_record.size(), 0};
                return serializer->Serialize(info) == 0;
            }
            case READ: {
                // Only reads: pixels shared between threads are the callers' to synchronise.
                auto* bytes = (buffer == nullptr) ? nullptr : static_cast<const uint8_t*>(buffer->GetApva());
                if (bytes != nullptr) {
                    // Pick stays below the buffer's size, so the read is in bounds.
                    m_checksum += bytes[Pick(buffer->GetSize())];
                }
                return buffer == nullptr || bytes != nullptr;
            }
            case RELEASE:
            // Pick(OPERATIONS) can't return OPERATIONS itself; the label is here so that the
            // switch names each enumerator.
            case OPERATIONS:
                (void)m_buffers.Put(slot, nullptr);
                return true;
        }
        return true;
    }

    static constexpr size_t SLOTS = 24;

private:
    // Gives a value below bound, and 0 for a bound of 0, which would otherwise divide by zero.
    uint64_t Pick(uint64_t bound) { return bound == 0 ? 0 : m_random() % bound; }

    SharedBuffers& m_buffers;
    uint32_t m_poolIndex;
    std::mt19937_64 m_random;
    std::vector<uint8_t> m_record;
    uint64_t m_checksum = 0;
};

using StressTest = FrontDoorTest;

TEST_F(StressTest, ConcurrencySharedBuffersUnderARandomMixLeaveNothingBehind)
{
    const uint64_t seconds = FromEnvironment("CAMBUF_STRESS_SECONDS", 2);
    const uint64_t threadCount = FromEnvironment("CAMBUF_STRESS_THREADS", 8);
    const uint64_t seed = FromEnvironment("CAMBUF_STRESS_SEED", 20261224);
    gHalLogLevel = 1;  // the mix logs thousands of ordinary lines otherwise

    // Held by pointer so that the test can destroy the pool at a chosen point, after the slots are
    // cleared and before the final counts.
    auto pool = std::make_unique<StressPool>();
    ASSERT_TRUE(pool->Ok());
    SharedBuffers buffers(StressWorker::SLOTS);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> failures{0};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // Workers get seed, seed + 1 and so on: each draws a different sequence, and the same
            // seed repeats them. How the threads interleave still differs between runs.
            StressWorker worker(buffers, pool->Index(), seed + i);
            while (!stop.load(std::memory_order_relaxed)) {
                // Failures are counted, not asserted, so a worker keeps running and the test
                // thread reports the sum after the join.
                failures += worker.Cycle() ? 0 : 1;
                ++cycles;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Taken after the join, so the cycles that finish after stop are covered by the time they are
    // divided by.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The order matters: the threads are joined, then the slots drop the last pool parts, then the
    // pool and its mapped buffer go. The counts below could not be zero earlier.
    buffers.Clear();
    pool.reset();

    std::printf("stress: %llu threads, %.1f s, %llu cycles, %.0f cycles/s, seed %llu\n",
                static_cast<unsigned long long>(threadCount), elapsed, static_cast<unsigned long long>(cycles.load()),
                cycles.load() / elapsed, static_cast<unsigned long long>(seed));
    RecordProperty("cycles_per_second", std::to_string(static_cast<uint64_t>(cycles.load() / elapsed)));
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GT(cycles.load(), 0u);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(LiveMonitorRecordCount(), 0u);
}

// The reports walk every record shard while eight threads add and remove
// records in them; a slow allocation now and then fails, is recorded as a
// time-out and dumps the monitor from an allocating thread too.
TEST_F(StressTest, ConcurrencyDumpsTimeOutsAndMemoryRecordsBesideEightAllocatingThreads)
{
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 150;
    constexpr uint64_t OVER_TIME_LIMIT_NS = 31ULL * 1000 * 1000 * 1000;
    gHalLogLevel = 3;  // the dumps' rows are info lines: they are formatted, not skipped
    auto* monitor = HalCamera::CameraBufferMonitor::Instance();
    // The monitor is process-wide and may hold records from earlier tests, so the new ones are
    // counted as a difference.
    const size_t timeoutsBefore = monitor->GetTimeoutRecords().size();
    auto pool = std::make_unique<StressPool>();
    ASSERT_TRUE(pool->Ok());

    // Delays one heap request, two past the present count: after 10 requests it is number 12. The
    // simulated delay of 31 seconds is meant to exceed the library's time limit.
    auto armSlowAllocation = [this] {
        Sim().DelayRequest(DevSim::Request::kHeapAlloc, Sim().RequestCount(DevSim::Request::kHeapAlloc) + 2,
                           OVER_TIME_LIMIT_NS, DevSim::Repeat::kOnce);
    };
    // One armed before the threads start: on a loaded machine they can finish
    // every round during the first dump.
    armSlowAllocation();
    uint64_t delaysArmed = 1;
    std::atomic<int> running{THREADS};
    std::atomic<uint64_t> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < ROUNDS; ++round) {
                BufferRef own =
                    CameraBufferOperator::AllocCamBuffer(64, 16, FORMAT_RGBA_8888, USAGE_CPU, "reported-own");
                BufferRef part =
                    CameraBufferOperator::AllocCamBufferFromMemPool(pool->Index(), 4 * PAGE, "reported-part");
                // Failures are expected here, unlike in the mix above, because an allocation that
                // runs over the limit returns null. Each round drops both buffers, so at most 8
                // parts of 16 KiB, 128 KiB, are out at once.
                failed += (own == nullptr ? 1 : 0) + (part == nullptr ? 1 : 0);
                if (own != nullptr) {
                    failed += own->GetIova(DEVICES[round % std::size(DEVICES)], 0, true) == 0 ? 1 : 0;
                }
            }
            // Comes after the last round has released its buffers, so the reports below go on
            // until each thread is done allocating.
            --running;
        });
    }
    for (uint64_t pass = 1; running.load() != 0; ++pass) {
        monitor->DumpMonitorLog();
        monitor->DumpMonitorSimplifyLog();
        HalCamera::MemoryPoolMonitor::Instance()->DumpMemPoolInfo(pool->Index());
        // The record number alternates between 1 and 0 from pass to pass, and each record is
        // stopped before it is read.
        monitor->StartMemoryRecord(pass % 2);
        (void)monitor->GetTotalAllocSize();
        monitor->StopMemoryRecord(pass % 2);
        (void)monitor->GetMemoryRecord(pass % 2);
        // Passes 8, 16, 24 and so on arm another delay.
        if (pass % 8 == 0) {
            armSlowAllocation();
            ++delaysArmed;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A delay armed in a late pass may not have met its request yet; left in place, it could hit a
    // later one.
    Sim().ClearDelays();
    pool.reset();

    // A delay moves the clock every thread reads: a request timed across it
    // is slow too, so only the number of failures is bounded from below.
    const size_t timeouts = monitor->GetTimeoutRecords().size() - timeoutsBefore;
    EXPECT_GT(timeouts, 0u);
    EXPECT_GT(failed.load(), 0u) << delaysArmed << " slow allocations armed";
    EXPECT_TRUE(m_log.Contains("TIMEOUT!"));
    EXPECT_TRUE(m_log.Contains("Start dump Camera buffer:"));
    EXPECT_FALSE(m_log.Contains("can't find"));
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(LiveMonitorRecordCount(), 0u);
}

}  // namespace
}  // namespace CambufTest
