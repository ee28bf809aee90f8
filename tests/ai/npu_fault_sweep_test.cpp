// Every call into the AI client of a scenario fails in turn, once and from
// then on. Each run must report the failure, leave nothing behind but what the
// library refused to give back, and a clean run after it must succeed.
#include <cerrno>
#include <iostream>

#include <gtest/gtest.h>

#include "test_buffer.h"
#include "ai_fixture.h"
#include "camera_buffer_status.h"
#include "case_name.h"
#include "usage.h"

namespace CambufTest {
namespace {

using AiClientHost::Entry;
using HalCamera::BUF_STATE_AI_MAP;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::BufferAddressMgr;
using HalCamera::CameraMmu;
using HalCamera::OK;

constexpr Entry ENTRIES[] = {Entry::kCreate, Entry::kDestroy, Entry::kInitBuffer, Entry::kDeinitBuffer};
constexpr uint32_t NPU_ARCH = 272;

const char* EntryName(Entry entry)
{
    switch (entry) {
        case Entry::kCreate:
            return "Create";
        case Entry::kDestroy:
            return "Destroy";
        case Entry::kInitBuffer:
            return "InitBuffer";
        case Entry::kDeinitBuffer:
            return "DeinitBuffer";
    }
    return "?";
}

struct Scenario {
    const char* name;
    bool deathFirst;  // the service dies after a first buffer was mapped
};

using CambufTest::operator<<;

class NpuFaultSweepTest : public AiTest, public ::testing::WithParamInterface<Scenario> {
protected:
    struct Run {
        int32_t mapStatus = OK;
        bool npuAddressed = false;  // the buffer has its architecture address after the map
        uint32_t stateAfterMap = 0;
        uint64_t calls[4] = {};
        size_t npuMappingsLeft = 0;
    };

    // Map a buffer for the NPU on the default device, then release it; with
    // deathFirst an earlier buffer was mapped before the service died.
    Run RunOnce(const Entry* failing, bool persistent)
    {
        AiClientHost::Reset();
        TestBuffer earlier(HalCamera::UsageBit::AI_MAP, "Earlier");
        if (GetParam().deathFirst) {
            EXPECT_EQ(earlier.AllocMem(), OK);
            EXPECT_EQ(BufferAddressMgr::RequestIova(*earlier, *earlier, 256, 0), OK);
            AiClientHost::ReportEvent(0);
        }
        if (failing != nullptr) {
            AiClientHost::FailCall(*failing, -EIO, persistent);
        }
        Run run;
        {
            TestBuffer buffer(HalCamera::UsageBit::AI_MAP, "Sweep");
            EXPECT_EQ(buffer.AllocMem(), OK);
            run.mapStatus = BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0);
            run.stateAfterMap = buffer->m_state;
            std::lock_guard<HalCamera::FfrtMutex> lock(buffer->m_mutex);
            run.npuAddressed = buffer->m_iovaMap.count(NPU_ARCH) != 0 && buffer->m_iovaMap[NPU_ARCH] != 0;
        }
        earlier.Destroy();
        for (Entry entry : ENTRIES) {
            run.calls[static_cast<size_t>(entry)] = AiClientHost::CallCount(entry);
        }
        run.npuMappingsLeft = AiClientHost::LiveMappings().size();
        AiClientHost::Reset();
        // A manager goes with its mappings: what a refused deinit kept goes here.
        CameraMmu::Instance()->DestroyZEVAModel();
        CameraMmu::Instance()->DestroyZEVAModel();  // again, for a refused destroy
        return run;
    }
};

TEST_P(NpuFaultSweepTest, EveryFailingAiCallIsReportedAndLeavesNothingBehind)
{
    Run clean = RunOnce(nullptr, false);
    ASSERT_EQ(clean.mapStatus, OK);
    ASSERT_TRUE(clean.npuAddressed);
    ASSERT_EQ(clean.npuMappingsLeft, 0u);
    uint64_t k = 0;
    uint64_t runs = 1;
    for (Entry entry : ENTRIES) {
        uint64_t calls = clean.calls[static_cast<size_t>(entry)];
        if (calls == 0) {
            continue;
        }
        k += calls;
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(std::string(EntryName(entry)) + (persistent ? " from then on" : " once"));
            Run faulted = RunOnce(&entry, persistent);
            if (faulted.mapStatus == OK) {
                // A map that succeeded has its NPU addresses: no success without them.
                EXPECT_TRUE(faulted.npuAddressed);
                EXPECT_EQ(faulted.stateAfterMap & (BUF_STATE_AI_MAP | BUF_STATE_IOVA),
                          BUF_STATE_AI_MAP | BUF_STATE_IOVA);
            } else {
                EXPECT_EQ(faulted.mapStatus, HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION);
                EXPECT_EQ(faulted.stateAfterMap & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), 0u);
                EXPECT_TRUE(entry == Entry::kCreate || entry == Entry::kInitBuffer || entry == Entry::kDestroy);
            }
            // Only a refused deinit leaves a mapping in the library.
            EXPECT_EQ(faulted.npuMappingsLeft, entry == Entry::kDeinitBuffer ? 1u : 0u);
            EXPECT_EQ(Leaks(), std::vector<std::string>{});
            EXPECT_EQ(AiClientHost::LiveManagers(), 0u);
            Run after = RunOnce(nullptr, false);
            EXPECT_EQ(after.mapStatus, OK) << "a clean run afterwards";
            EXPECT_EQ(after.npuMappingsLeft, 0u);
            runs += 2;
        }
    }
    std::cout << "[ sweep ] " << GetParam().name << ": K=" << k << ", runs=" << runs << std::endl;
    RecordProperty("K", static_cast<int>(k));
    RecordProperty("runs", static_cast<int>(runs));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NpuFaultSweepTest,
                         ::testing::Values(Scenario{"mapAndRelease", false}, Scenario{"afterServiceDeath", true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The NPU mapping fails and the driver refuses to give back the device
// mapping made for it: the mapping stays marked, so release unmaps it.
TEST_F(AiTest, ADeviceMappingTheDriverKeepsAfterAFailedNpuMappingIsReleasedLater)
{
    TestBuffer buffer(HalCamera::UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    AiClientHost::FailCall(Entry::kInitBuffer);
    Sim().FailNextRequest(DevSim::Request::kUnmapIova, EINVAL);
    EXPECT_NE(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    EXPECT_EQ(buffer->m_state & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), BUF_STATE_IOVA);
    EXPECT_EQ(Sim().MappingCount(), 1u);
    buffer.Destroy();
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

}  // namespace
}  // namespace CambufTest
