/*
 * Drives the monitor from many threads at once to show that its records and its total stay
 * consistent. Workers take buffers of their own through registration, mapping, release and
 * destruction while a reader keeps dumping and measuring. The results are judged after all threads
 * have joined, by the remaining total and by log lines about missing or leaked records. A second
 * test has the threads compete to register one and the same buffer.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_camera_buffer.h"
#include "monitor_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::BUF_STATE_APVA;
using HalCamera::BUF_STATE_HEAP_FD;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::BUF_STATE_OWN_ALLOC;

constexpr int THREADS = 8;
constexpr int ROUNDS = 200;

class MonitorConcurrencyTest : public MonitorTest {
protected:
    // One buffer's whole life as the address manager and destructor drive it.
    void OwnBufferLife(int round)
    {
        // Four names and the sizes 4096, 8192 and 12288 take turns, so the dumps running alongside
        // meet a changing mix of records.
        auto buffer = MakeBuffer("Own" + std::to_string(round % 4), 4096 * (1 + round % 3));
        Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
        buffer->m_sharedFd = 3;
        // BUF_STATE_OWN_ALLOC makes the CPU mapping count in the total, which gives the final
        // check for zero something to catch.
        buffer->m_state = BUF_STATE_OWN_ALLOC | BUF_STATE_HEAP_FD;
        Monitor().AddMonitorFd(*buffer);
        Monitor().CheckTime("AllocSingleHeapFd", 10, *buffer);
        buffer->m_apva = buffer.get();
        buffer->m_state |= BUF_STATE_APVA;
        Monitor().AddMonitorApva(*buffer);
        // Device numbers run from 256 to 272, and the recorded number must match the one the
        // address was set for.
        buffer->SetIova(0x1000 + round, 256 + round % 17);
        buffer->m_state |= BUF_STATE_IOVA;
        Monitor().AddMonitorIova(*buffer, 256 + round % 17);
        Monitor().DelMonitorIova(*buffer);
        Monitor().DelMonitorApva(*buffer);
        Monitor().DelMonitorFd(*buffer);
        // Brings the state in line with the releases above before the buffer is destroyed at the
        // end of the function.
        buffer->m_state = BUF_STATE_OWN_ALLOC;
    }

    void SplitBufferLife(const std::shared_ptr<FakeCameraBuffer>& parent)
    {
        auto split = MakeBuffer("Split");
        split->m_parent = parent;
        // Nothing is mapped for the split. Its record goes when the buffer is destroyed on return.
        Monitor().AddMonitorSplitCameraBuffer(*split, *split, *split);
    }
};

TEST_F(MonitorConcurrencyTest, ThreadsAddUpdateAndDeleteRecordsAtOnce)
{
    auto parent = std::make_shared<FakeCameraBuffer>();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            Monitor().DumpMonitorLog();
            Monitor().StartMemoryRecord(0);
            Monitor().GetTotalAllocSize();
            Monitor().StopMemoryRecord(0);
            Monitor().GetMemoryRecord(0);
            Monitor().GetRecordCounts();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        // The thread number is captured by value because the loop changes it while the thread
        // runs. The rest may go by reference, as the threads are joined before it goes out of
        // scope.
        workers.emplace_back([&, t] {
            class Handle : public HalCamera::IBufferHandle {
            } handle;
            for (int round = 0; round < ROUNDS; ++round) {
                OwnBufferLife(round);
                SplitBufferLife(parent);
                // The numbers 100 to 107 are one per thread, so no thread deletes the entry of
                // another.
                Monitor().AddMonitorIspAllocMem(100 + t, 8192);
                Monitor().AddMonitorGrallocHandle(handle, parent, "Hnd");
                Monitor().DelMonitorGrallocHandle(handle, "Hnd");
                Monitor().DelMonitorIspAlloc(100 + t);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Set only after the workers have joined, so that the reader keeps running against them to the
    // end.
    done.store(true);
    reader.join();

    // Each addition was paired with a removal, so an update lost between threads would leave a
    // remainder here.
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 0u);
    EXPECT_FALSE(m_log.Contains("can't find"));
    EXPECT_FALSE(m_log.Contains("memLeak"));
}

TEST_F(MonitorConcurrencyTest, ConcurrentRegistrationsOfOneBufferKeepOneRecord)
{
    auto buffer = MakeBuffer("Shared");
    std::vector<std::thread> adders;
    for (int t = 0; t < THREADS; ++t) {
        // Looking for a record and inserting one must act as a single step. Otherwise two threads
        // could both find none and both insert.
        adders.emplace_back([&] { Monitor().AddMonitorImportCameraBuffer(*buffer, *buffer, *buffer); });
    }
    for (auto& adder : adders) {
        adder.join();
    }
    EXPECT_EQ(Monitor().GetRecordCounts().buffers, 1u);
}

}  // namespace
}  // namespace CambufTest
