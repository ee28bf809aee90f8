// A buffer past 4 GiB, possible when the configured limit allows it, cannot
// be described by a graphics handle, whose size words are 32 bits wide.
#include <gtest/gtest.h>

#include "front_door_fixture.h"
#include "camera_buffer_monitor_api.h"
#include "camera_handle_adapter.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::CameraHandleAdapter;

using HandleSizeTest = FrontDoorTest;

TEST_F(HandleSizeTest, ABufferPast4GiBIsRefusedAHandle)
{
    IN_FRESH_PROCESS();                                      // the limit is read once a process
    WriteConfig(R"({"MaxIonAllocBuffSize": "200000000"})");  // 8 GiB
    // 65536 x 16400 four-byte pixels: 4 GiB + 4 MiB, never touched.
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(65536, 16400, FORMAT_RGBA_8888, 0, "Huge");
    ASSERT_NE(buffer, nullptr);
    ASSERT_GT(buffer->GetSize(), uint64_t{UINT32_MAX});
    EXPECT_EQ(CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Huge"), nullptr);
    EXPECT_TRUE(
        m_log.Contains("ConvertHandleFromHalBuffer<35>: [CBA]size(4299161600) does not fit the handle, "
                       "requestor(Huge)"));
    EXPECT_EQ(HalCamera::CameraBufferMonitorApi::GetLiveRecords().handles, 0u);
}

}  // namespace
}  // namespace CambufTest
