// What the heap's settings change at the front door. The settings are read
// once a process.
#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HeapSettingsTest = FrontDoorTest;

TEST_F(HeapSettingsTest, PerBufferSystemCachePartitionsNeedNoWakeUp)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"UseSysCachePgid": 1})");
    BufferRef buffer = Rgba(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->WakeUpSysCache(2), HalCamera::OK);
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kWakeUpSysCache), 0u);
}

TEST_F(HeapSettingsTest, AnNpuUsingCpuAddressesGetsTheCpuAddress)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"AiCoreUseApVa": 1})");
    BufferRef buffer = Rgba(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetIova(271, 0, true), reinterpret_cast<uintptr_t>(buffer->GetApva()));
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

}  // namespace
}  // namespace CambufTest
