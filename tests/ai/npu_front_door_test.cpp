// The NPU road through the front door: the first device address of a buffer
// whose usage asks for an AI mapping brings its NPU addresses, release gives
// them back, and without the AI client every other address still works.
#include <gtest/gtest.h>

#include "ai_fixture.h"
#include "camera_buffer_operator.h"

namespace CambufTest {
namespace {

using AiClientHost::Entry;
using HalCamera::CameraBufferOperator;

// Follows the NPU addresses of a buffer from allocation to release, using only the public buffer
// calls. The first device address requested with true also makes the NPU mapping; calls with false
// then read the addresses, and dropping the last reference gives the mapping back. The later tests
// take away the AI service or its library and check what still works.
class NpuFrontDoorTest : public AiTest {};

TEST_F(NpuFrontDoorTest, TheFirstDeviceAddressBringsTheNpuAddressesAndReleaseGivesThemBack)
{
    auto buffer = AiBuffer("Npu");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetIova(271, 0, false), 0u) << "nothing mapped before the first device address";
    ASSERT_NE(buffer->GetIova(256, 0, true), 0u);
    std::vector<AiClientHost::Mapping> held = AiClientHost::LiveMappings();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(buffer->GetIova(271, 0, false), held[0].coreAddr);
    EXPECT_EQ(buffer->GetIova(272, 0, false), held[0].archAddr);
    EXPECT_EQ(held[0].size, buffer->GetSize());
    // A second device gets its own address but reuses the NPU mapping, so InitBuffer stays at one
    // call.
    ASSERT_NE(buffer->GetIova(258, static_cast<uint32_t>(buffer->GetSize()), true), 0u);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), 1u);

    buffer.reset();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
    EXPECT_TRUE(AiClientHost::LiveMappings().empty());
}

TEST_F(NpuFrontDoorTest, AfterTheServiceDiedTheNextMappingUsesANewManager)
{
    auto before = AiBuffer("BeforeDeath");
    ASSERT_NE(before->GetIova(256, 0, true), 0u);
    // Event 0 is the service's death. It retires the manager that mapped the first buffer, so the
    // second buffer needs a new one and Create reaches two.
    AiClientHost::ReportEvent(0);
    auto after = AiBuffer("AfterDeath");
    ASSERT_NE(after->GetIova(256, 0, true), 0u);
    EXPECT_NE(after->GetIova(272, 0, false), 0u);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kCreate), 2u);

    before.reset();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 0u) << "its manager is gone";
    after.reset();
    EXPECT_EQ(AiClientHost::CallCount(Entry::kDeinitBuffer), 1u);
}

TEST_F(NpuFrontDoorTest, WithoutTheLibraryOnlyTheNpuRoadFails)
{
    // In a fresh process no earlier test can have loaded the library already.
    IN_FRESH_PROCESS();
    AiClientHost::Uninstall();
    auto ai = AiBuffer("NoLibrary");
    ASSERT_NE(ai, nullptr);
    EXPECT_NE(ai->GetApva(), nullptr);
    // Even the default device's address is refused, because for this usage the NPU mapping is part
    // of the same request.
    EXPECT_EQ(ai->GetIova(256, 0, true), 0u);
    EXPECT_TRUE(m_log.Contains("CreateZEVAModel<16>: load so failed"));
    auto plain = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Plain");
    EXPECT_NE(plain->GetIova(256, 0, true), 0u);
    EXPECT_NE(plain->GetIovaSize(), 0u);
}

}  // namespace
}  // namespace CambufTest
