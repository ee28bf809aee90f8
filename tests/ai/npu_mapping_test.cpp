// The NPU road on a buffer and the address manager: the first device mapping
// of an AI usage gets the NPU addresses from the AI client stand-in, release
// gives them back, and the AI service's death is survived.
#include <gtest/gtest.h>

#include <cerrno>

#include "test_buffer.h"
#include "ai/zeva_workspace.h"
#include "ai_fixture.h"
#include "camera_buffer_status.h"
#include "usage.h"

namespace CambufTest {
namespace {

using AiClientHost::Entry;
using HalCamera::BUF_STATE_AI_MAP;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::BufferAddressMgr;
using HalCamera::CameraMmu;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::OK;
namespace UsageBit = HalCamera::UsageBit;

constexpr uint32_t NPU_CORE = 271;
constexpr uint32_t NPU_ARCH = 272;

// Reads the map under the buffer's own mutex. A missing entry and an entry holding 0 both give 0,
// so a test that must tell them apart counts the entries instead.
uint64_t IovaOf(TestBuffer& buffer, uint32_t devType)
{
    std::lock_guard<HalCamera::FfrtMutex> lock(buffer->m_mutex);
    auto entry = buffer->m_iovaMap.find(devType);
    return (entry != buffer->m_iovaMap.end()) ? entry->second : 0;
}

class NpuMappingTest : public AiTest {
protected:
    // An allocated AI buffer, mapped on the default device and the NPU.
    void MapForNpu(TestBuffer& buffer)
    {
        ASSERT_EQ(buffer.AllocMem(), OK);
        ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    }
};

// One usage and the map_type the library must be sent for it.
struct MapTypeCase {
    const char* name;
    uint64_t usage;
    uint32_t mapType;
};

class NpuMapTypeTest : public NpuMappingTest, public ::testing::WithParamInterface<MapTypeCase> {};

// Maps on the default device, compares the workspace the library received with the buffer, then
// maps a second device and releases. The two state bits stand for the two mappings and must both
// be set after the first request.
TEST_P(NpuMapTypeTest, FirstDeviceMappingEntersBothNpuAddressesAndReleaseGivesThemBack)
{
    TestBuffer buffer(GetParam().usage);
    MapForNpu(buffer);
    EXPECT_EQ(buffer->m_state & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), BUF_STATE_AI_MAP | BUF_STATE_IOVA);

    ZevaDmm::Workspace sent = AiClientHost::LastWorkspace(Entry::kInitBuffer);
    EXPECT_EQ(sent.buffer_count, 1u);
    EXPECT_EQ(sent.map_type, GetParam().mapType);
    EXPECT_EQ(sent.fd, buffer->m_sharedFd);
    EXPECT_EQ(sent.size, TEST_SIZE);
    std::vector<AiClientHost::Mapping> held = AiClientHost::LiveMappings();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(IovaOf(buffer, NPU_CORE), held[0].coreAddr);
    EXPECT_EQ(IovaOf(buffer, NPU_ARCH), held[0].archAddr);
    EXPECT_NE(held[0].archAddr, 0u);

    // A further device adds a device mapping only; the NPU mapping of the first request is kept.
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), 1u) << "one NPU mapping per buffer";

    buffer.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
    EXPECT_EQ(AiClientHost::LiveMappings().size(), 0u);
}

// The last two cases set two usage bits at once and fix which one wins: HTS with multi-frame sends
// 8, not 4, and multi-frame with model-frame sends 4, not 16.
INSTANTIATE_TEST_SUITE_P(
    Usages, NpuMapTypeTest,
    ::testing::Values(MapTypeCase{"aiMap", UsageBit::AI_MAP, 2}, MapTypeCase{"hts", UsageBit::HTS_AI_MAP, 8},
                      MapTypeCase{"multiFrame", UsageBit::MULTI_FRAME_AI_MAP, 4},
                      MapTypeCase{"modelFrame", UsageBit::MODEL_FRAME_AI_MAP, 16},
                      MapTypeCase{"htsBeforeMultiFrame", UsageBit::HTS_AI_MAP | UsageBit::MULTI_FRAME_AI_MAP, 8},
                      MapTypeCase{"multiFrameBeforeModelFrame",
                                  UsageBit::MULTI_FRAME_AI_MAP | UsageBit::MODEL_FRAME_AI_MAP, 4}),
    [](const ::testing::TestParamInfo<MapTypeCase>& info) { return info.param.name; });

// The NPU types name the AI client's addresses: asking for one makes the NPU
// mapping and no device mapping, which release could never find.
TEST_F(NpuMappingTest, AskingForAnNpuTypeMakesOnlyTheNpuMapping)
{
    TestBuffer ai(UsageBit::AI_MAP);
    ASSERT_EQ(ai.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*ai, *ai, NPU_CORE, TEST_SIZE), OK);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_NE(IovaOf(ai, NPU_CORE), 0u);
    // Only the AI bit is set, as no device mapping exists for release to undo.
    EXPECT_EQ(ai->m_state & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), BUF_STATE_AI_MAP);
    // The core request already brought both addresses, so this one is answered without a second
    // InitBuffer.
    ASSERT_EQ(BufferAddressMgr::RequestIova(*ai, *ai, NPU_ARCH, TEST_SIZE), OK);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), 1u);

    // Without an AI usage there is no NPU mapping to make, and the type is refused as a parameter
    // error instead of being mapped as a device.
    TestBuffer plain(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(plain.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*plain, *plain, NPU_ARCH, TEST_SIZE),
              HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_TRUE(m_log.Contains("RequestIova<58>: [CBA]device type(272) holds NPU addresses"));
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

// The core address is optional: when the library answers 0 for it the request still succeeds, and
// no entry is made. A zero architecture address, by contrast, fails the request.
TEST_F(NpuMappingTest, AZeroCoreAddressEntersOnlyTheArchitectureAddress)
{
    AiClientHost::LeaveAddressZero(true, false);
    TestBuffer buffer(UsageBit::AI_MAP);
    MapForNpu(buffer);
    EXPECT_EQ(buffer->m_iovaMap.count(NPU_CORE), 0u);
    EXPECT_NE(IovaOf(buffer, NPU_ARCH), 0u);
}

// One way to make the NPU mapping fail. The lambdas capture nothing, so they convert to the plain
// function pointer.
struct NpuFailureCase {
    const char* name;
    void (*inject)();
};

class NpuFailureTest : public NpuMappingTest, public ::testing::WithParamInterface<NpuFailureCase> {};

// A failed NPU mapping fails the request and gives back the device mapping it
// made: nothing is left unmarked, and the next request maps everything.
TEST_P(NpuFailureTest, FailsTheRequestLeavesNothingAndIsRetried)
{
    TestBuffer buffer(UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // Injected after allocation, so that the fault meets the mapping request.
    GetParam().inject();
    EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("MapIovaForAi<270>: [CBA]map iova failed! device(256)"));
    EXPECT_TRUE(m_log.Contains("RequestIova<65>: ret != NO_ERROR is true, return ret!"));
    // Both bits must be clear. An AI bit or a device bit left set would make the buffer claim a
    // mapping that was given back.
    EXPECT_EQ(buffer->m_state & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), 0u);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(IovaOf(buffer, 256), 0u);
    EXPECT_EQ(AiClientHost::LiveMappings().size(), 0u);

    // Lifts the injected fault, so that the same buffer can show that the failed request left it
    // usable.
    AiClientHost::Reset();
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    EXPECT_NE(IovaOf(buffer, NPU_ARCH), 0u);
    EXPECT_EQ(buffer->m_state & (BUF_STATE_AI_MAP | BUF_STATE_IOVA), BUF_STATE_AI_MAP | BUF_STATE_IOVA);
}

// Two cases fail the library call itself; the other two let InitBuffer succeed but withhold the
// architecture address, which counts as a failure too.
INSTANTIATE_TEST_SUITE_P(
    Failures, NpuFailureTest,
    ::testing::Values(NpuFailureCase{"createFails", [] { AiClientHost::FailCall(Entry::kCreate); }},
                      NpuFailureCase{"initBufferFails", [] { AiClientHost::FailCall(Entry::kInitBuffer); }},
                      NpuFailureCase{"archAddressZero", [] { AiClientHost::LeaveAddressZero(false, true); }},
                      NpuFailureCase{"bothAddressesZero", [] { AiClientHost::LeaveAddressZero(true, true); }}),
    [](const ::testing::TestParamInfo<NpuFailureCase>& info) { return info.param.name; });

// InitBuffer succeeded here, so the library holds a mapping even though the request fails. It has
// to be given back at once, as the buffer keeps no addresses by which a later release would find
// it.
TEST_F(NpuMappingTest, AMappingAnsweredWithoutAddressIsGivenBackToTheLibrary)
{
    AiClientHost::LeaveAddressZero(false, true);
    TestBuffer buffer(UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_NE(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
}

TEST_F(NpuMappingTest, AFailureOnADeviceOutsideTheTableNamesNoDescriptor)
{
    AiClientHost::FailCall(Entry::kInitBuffer);
    TestBuffer buffer(UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // Calls the AI step directly, so no device mapping comes first. Device 270 has no descriptor
    // to report, and the log shows -1 in its place.
    EXPECT_EQ(BufferAddressMgr::MapIovaForAi(*buffer, *buffer, 270), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("map iova failed! device(270), cameraFd(-1)"));
}

// The workspace names the descriptor from its start: a buffer that begins
// further in would get the NPU addresses of other bytes.
TEST_F(NpuMappingTest, ABufferWithAnOffsetIsRefused)
{
    TestBuffer buffer(UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // Set by hand after allocation. The request must be refused before the library is called,
    // which the InitBuffer count of 0 confirms.
    buffer->m_offset = 4096;
    EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("MapIovaForAi<255>: [CBA]the NPU workspace cannot describe offset(4096)"));
    EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), 0u);
    // Put back so that the release sees the buffer as it was allocated.
    buffer->m_offset = 0;
}

TEST_F(NpuMappingTest, ReleaseWithoutNpuAddressesMakesNoLibraryCall)
{
    TestBuffer buffer(UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::UnmapIovaForAi(*buffer), OK);
    // Sets the bit without any mapping behind it: release must not call the library on the
    // strength of the state bit alone.
    buffer->m_state |= BUF_STATE_AI_MAP;
    buffer.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 0u);
}

// Event 1 is ignored and event 0 marks the manager as dead. The destroy waits for the next
// mapping, which then creates the second manager, so Create stands at two, Destroy at one, and one
// manager is alive.
TEST_F(NpuMappingTest, TheServiceDeathRetiresTheManagerAndTheNextMappingMakesANewOne)
{
    TestBuffer before(UsageBit::AI_MAP, "BeforeDeath");
    MapForNpu(before);
    AiClientHost::ReportEvent(1);
    AiClientHost::ReportEvent(0);
    EXPECT_TRUE(m_log.Contains("OnEventFromZEVA<146>: AI service Binder die!"));
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDestroy), 0u) << "nothing is destroyed inside the callback";

    TestBuffer after(UsageBit::AI_MAP, "AfterDeath");
    MapForNpu(after);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kCreate), 2u);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDestroy), 1u);
    EXPECT_EQ(AiClientHost::LiveManagers(), 1u);

    // The old manager's workspace is not sent to the new one.
    BufferAddressMgr::ReleaseResource(*before, *before);
    // No library call is made, yet the buffer's own record is still cleared: both the map entry
    // and the workspace address read 0 afterwards.
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 0u);
    EXPECT_EQ(IovaOf(before, NPU_ARCH), 0u);
    EXPECT_EQ(before->GetZevaWorkSpaceForMap()->record.npu_arch_addr, 0u);
    after.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
}

TEST_F(NpuMappingTest, AnEventOtherThanDeathChangesNothing)
{
    TestBuffer first(UsageBit::AI_MAP);
    MapForNpu(first);
    AiClientHost::ReportEvent(1);
    TestBuffer second(UsageBit::AI_MAP);
    MapForNpu(second);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kCreate), 1u);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDestroy), 0u);
}

// The library may report the death from inside one of its calls, while the
// caller holds the AI mutex.
TEST_F(NpuMappingTest, ADeathReportedDuringALibraryCallNeitherDeadlocksNorSendsStaleWorkspaces)
{
    TestBuffer first(UsageBit::AI_MAP);
    MapForNpu(first);
    TestBuffer second(UsageBit::AI_MAP);
    ASSERT_EQ(second.AllocMem(), OK);
    // Arms the event for the next library call, which is the InitBuffer of the second buffer, as
    // the manager already exists.
    AiClientHost::ReportEventDuringNextCall(0);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*second, *second, 256, 0), OK) << "reported inside InitBuffer";
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDestroy), 0u);
    // Both buffers were mapped by the manager that has died, so neither release sends a
    // DeinitBuffer. The first of these calls into the AI code is also where the dead manager can
    // be destroyed, outside its own callback.
    second.Destroy();
    first.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 0u);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDestroy), 1u) << "the dead manager goes on the next call";
}

// A manager the library refused to destroy may still call its listener.
TEST_F(NpuMappingTest, TheListenerOfAManagerThatWasNotDestroyedStaysValid)
{
    TestBuffer first(UsageBit::AI_MAP);
    MapForNpu(first);
    // The destroy that follows the death is refused, so the old manager stays alive beside the new
    // one.
    AiClientHost::FailCall(Entry::kDestroy);
    AiClientHost::ReportEvent(0);
    TestBuffer second(UsageBit::AI_MAP);
    MapForNpu(second);
    EXPECT_EQ(AiClientHost::LiveManagers(), 2u);
    AiClientHost::ReportEvent(1);  // reaches the old listener too
    TestBuffer third(UsageBit::AI_MAP);
    MapForNpu(third);
    // Still two creates: an event arriving through the old listener does not retire the current
    // manager.
    EXPECT_EQ(AiClientHost::CallCount(Entry::kCreate), 2u);

    CameraMmu::Instance()->DestroyZEVAModel();
    EXPECT_EQ(AiClientHost::LiveManagers(), 0u) << "the refused destroy is tried again";
}

// A manager the library refused to destroy still holds what it mapped: each
// buffer's release goes to the manager that mapped it, kept or current.
TEST_F(NpuMappingTest, AReleaseReachesTheKeptManagerThatMappedTheBuffer)
{
    TestBuffer kept(UsageBit::AI_MAP, "OnKeptManager");
    MapForNpu(kept);
    // Persistent, so each later destroy is refused as well until Reset, and the first manager
    // stays alive for the whole test.
    AiClientHost::FailCall(Entry::kDestroy, -EBUSY, true);
    // The refused manager is no longer the current one, so the next mapping creates another and
    // each manager holds one mapping.
    CameraMmu::Instance()->DestroyZEVAModel();
    TestBuffer current(UsageBit::AI_MAP, "OnCurrentManager");
    MapForNpu(current);
    ASSERT_EQ(AiClientHost::LiveManagers(), 2u);
    ASSERT_EQ(AiClientHost::LiveMappings().size(), 2u);

    kept.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
    ASSERT_EQ(AiClientHost::LiveMappings().size(), 1u) << "the kept manager's mapping goes with its buffer";
    // The mapping left is the current manager's, which shows that the release went to the manager
    // that had mapped the buffer.
    EXPECT_EQ(AiClientHost::LiveMappings()[0].archAddr, IovaOf(current, NPU_ARCH));
    current.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 2u);
    EXPECT_EQ(AiClientHost::LiveMappings().size(), 0u);

    // Lifts the refusal; without this the kept manager could not be destroyed.
    AiClientHost::Reset();
    CameraMmu::Instance()->DestroyZEVAModel();
    EXPECT_EQ(AiClientHost::LiveManagers(), 0u);
}

// A manager takes its mappings with it when it is destroyed. The buffer still carries its NPU
// addresses at that point, and its release must not pass them to a library that no longer knows
// them.
TEST_F(NpuMappingTest, DestroyingTheModelLeavesBuffersToReleaseWithoutALibraryCall)
{
    TestBuffer buffer(UsageBit::AI_MAP);
    MapForNpu(buffer);
    CameraMmu::Instance()->DestroyZEVAModel();
    EXPECT_EQ(AiClientHost::LiveManagers(), 0u);
    buffer.Destroy();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 0u);
}

// Runs in a fresh process, so that no library loaded by an earlier test is still there. Allocation
// and the CPU mapping succeed for the AI buffer and only its device request fails.
TEST_F(NpuMappingTest, WithoutTheLibraryNpuMappingsFailAndTheOthersWork)
{
    IN_FRESH_PROCESS();
    AiClientHost::Uninstall();
    TestBuffer ai(UsageBit::AI_MAP | UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(ai.AllocMem(), OK);
    EXPECT_NE(ai->m_apva, nullptr);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*ai, *ai, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("CreateZEVAModel<16>: load so failed"));
    // The second request fails in the same way as the first, so a failed load leaves nothing
    // behind that looks like a usable manager.
    EXPECT_EQ(BufferAddressMgr::RequestIova(*ai, *ai, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);

    TestBuffer plain(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(plain.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*plain, *plain, 256, 0), OK);
    EXPECT_EQ(BufferAddressMgr::RequestPhyAddr(*plain, *plain), HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM);
}

// The configuration is read once per process, so it is written in a fresh process before the first
// allocation. With AiCoreUseApVa set, allocating a buffer with a CPU usage is enough to create the
// manager: no AI usage and no address request is involved.
TEST_F(NpuMappingTest, TheCpuMappingMakesTheModelManagerWhenTheNpuCoreUsesCpuAddresses)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"AiCoreUseApVa": 1})");
    TestBuffer buffer(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kCreate), 1u);
    EXPECT_EQ(AiClientHost::LiveManagers(), 1u);
    buffer.Destroy();
}

}  // namespace
}  // namespace CambufTest
