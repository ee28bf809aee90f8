// The AI service dying while buffers are mapped for the NPU and released on
// other threads: no deadlock, no stale listener, nothing left behind.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_buffer.h"
#include "ai_fixture.h"
#include "camera_buffer_status.h"
#include "usage.h"

namespace CambufTest {
namespace {

using HalCamera::BufferAddressMgr;

class NpuConcurrencyTest : public AiTest {};

TEST_F(NpuConcurrencyTest, TheServiceDeathRacesMappingsAndReleases)
{
    constexpr int kWorkers = 4;
    constexpr int kBuffersPerWorker = 40;
    std::atomic<int> mapped{0};
    std::atomic<int> refused{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> attempts{0};
    std::atomic<bool> done{false};

    // A death every few mapping attempts, alternately from outside and from
    // inside a library call.
    std::thread killer([&done, &attempts] {
        int round = 0;
        int seen = 0;
        while (!done.load()) {
            if (attempts.load() < seen + 3) {
                std::this_thread::yield();
                continue;
            }
            seen = attempts.load();
            if (++round % 2 == 0) {
                AiClientHost::ReportEvent(0);
            } else {
                AiClientHost::ReportEventDuringNextCall(0);
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kBuffersPerWorker; ++i) {
                TestBuffer buffer(HalCamera::UsageBit::AI_MAP, "Racer");
                if (buffer.AllocMem() != HalCamera::OK) {
                    ++unexpected;
                    continue;
                }
                int32_t ret = BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0);
                ++attempts;
                // A manager that died before the call refuses it.
                (ret == HalCamera::OK                                    ? mapped
                 : ret == HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION ? refused
                                                                         : unexpected)++;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    done = true;
    killer.join();
    AiClientHost::Reset();  // no death left pending for the check below

    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(mapped.load() + refused.load(), kWorkers * kBuffersPerWorker);
    TestBuffer afterwards(HalCamera::UsageBit::AI_MAP, "Afterwards");
    ASSERT_EQ(afterwards.AllocMem(), HalCamera::OK);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*afterwards, *afterwards, 256, 0), HalCamera::OK);
    afterwards.Destroy();
    HalCamera::CameraMmu::Instance()->DestroyZEVAModel();
    EXPECT_EQ(AiClientHost::LiveManagers(), 0u);
}

}  // namespace
}  // namespace CambufTest
