// What the heap's settings change at the front door. The settings are read
// once a process, so each case runs in a child of its own.
#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HeapSettingsTest = FrontDoorTest;

TEST_F(HeapSettingsTest, PerBufferSystemCachePartitionsNeedNoWakeUp)
{
    auto wakesNothing = [this] {
        WriteConfig(R"({"UseSysCachePgid": 1})");
        BufferRef buffer = Rgba(16);
        return buffer != nullptr && buffer->WakeUpSysCache(2) == HalCamera::OK &&
               Sim().RequestCount(DevSim::Request::kWakeUpSysCache) == 0;
    };
    EXPECT_IN_FRESH_PROCESS(wakesNothing);
}

TEST_F(HeapSettingsTest, AnNpuUsingCpuAddressesGetsTheCpuAddress)
{
    auto answersTheCpuAddress = [this] {
        WriteConfig(R"({"AiCoreUseApVa": 1})");
        BufferRef buffer = Rgba(16);
        return buffer != nullptr && buffer->GetIova(271, 0, true) == reinterpret_cast<uintptr_t>(buffer->GetApva()) &&
               Sim().MappingCount() == 0;
    };
    EXPECT_IN_FRESH_PROCESS(answersTheCpuAddress);
}

}  // namespace
}  // namespace CambufTest
