// The names a caller reads instead of bare numbers: camera device types with
// their driver node index, and status codes.
#include <gtest/gtest.h>

#include "camera_buffer_device.h"
#include "camera_buffer_library_version.h"
#include "camera_buffer_status.h"
#include "camera_buffer_version.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using namespace HalCamera;

struct DeviceCase {
    uint32_t type;
    int32_t index;
};

TEST(CameraDeviceIndex, FollowsTheDriverNodeTable)
{
    // Two types may share a node: both NPU types expect 15, so an index can't be turned back into
    // one type. The bare numbers must give NO_CAMERA_DEVICE_INDEX, even at both ends of the range,
    // 0 and 0xFFFFFFFF, where arithmetic on the type could wrap.
    const DeviceCase cases[] = {
        {CAMERA_DEVICE_DEFAULT, 0},
        {CAMERA_DEVICE_SPECIAL_IOVA, 1},
        {CAMERA_DEVICE_2, 2},
        {CAMERA_DEVICE_13, 13},
        {CAMERA_DEVICE_NONE, NO_CAMERA_DEVICE_INDEX},
        {CAMERA_DEVICE_NPU_CORE, 15},
        {CAMERA_DEVICE_NPU_ARCH, 15},
        {255, NO_CAMERA_DEVICE_INDEX},
        {273, NO_CAMERA_DEVICE_INDEX},
        {0, NO_CAMERA_DEVICE_INDEX},
        {0xFFFFFFFFu, NO_CAMERA_DEVICE_INDEX},
    };
    for (const DeviceCase& c : cases) {
        EXPECT_EQ(CameraDeviceIndex(c.type), c.index) << c.type;
    }
    // Checked while compiling: the file stops building if the function can no longer be evaluated
    // at compile time.
    static_assert(CameraDeviceIndex(CAMERA_DEVICE_7) == 7, "usable in constant expressions");
}

struct StatusCase {
    int32_t status;
    const char* name;
};

TEST(CameraBufferStatusName, NamesEveryCodeWithItsValue)
{
    // The hex part is the status read as an unsigned 32-bit number, so a negative code shows its
    // two's complement: 0xfffffff4 is -12. A number without a name keeps its value in the text,
    // 12345 as 0x3039.
    const StatusCase cases[] = {
        {OK, "OK (0x0)"},
        {ERR_NO_MEMORY, "ERR_NO_MEMORY (0xfffffff4)"},
        {ERR_ALREADY_EXISTS, "ERR_ALREADY_EXISTS (0xffffffef)"},
        {ERR_BAD_VALUE, "ERR_BAD_VALUE (0xffffffea)"},
        {ERR_CAMERA_BUFFER_INVALID_PARAM, "ERR_CAMERA_BUFFER_INVALID_PARAM (0x80010f02)"},
        {ERR_CAMERA_BUFFER_INVALID_OPERATION, "ERR_CAMERA_BUFFER_INVALID_OPERATION (0x80010f03)"},
        {ERR_CAMERA_BUFFER_TIMEOUT, "ERR_CAMERA_BUFFER_TIMEOUT (0x80010f04)"},
        {12345, "unnamed status (0x3039)"},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(CameraBufferStatusName(c.status), c.name);
    }
}

// Built with the library, the run-time version is the one compiled in.
TEST(CameraBufferVersion, IsTheLibrarysOwnRelease)
{
    std::string version = CameraBufferVersion();
    EXPECT_EQ(version, CAMERA_BUFFER_VERSION);
    // Ties the string to the three numeric macros, so a version change made in one place and not
    // the other fails here.
    EXPECT_EQ(version, std::to_string(CAMERA_BUFFER_VERSION_MAJOR) + "." + std::to_string(CAMERA_BUFFER_VERSION_MINOR) +
                           "." + std::to_string(CAMERA_BUFFER_VERSION_PATCH));
}

using DeviceTypeOnTheSimulator = FrontDoorTest;

TEST_F(DeviceTypeOnTheSimulator, CountsAMappingUnderItsTypeAndItsIndex)
{
    BufferRef buffer = Rgba(64);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetIova(CAMERA_DEVICE_3, 0, true), 0u);
    EXPECT_EQ(Sim().Mappings(CAMERA_DEVICE_3).size(), 1u);
    // Mappings takes a type or a bare index, and both must lead to the one mapping made above.
    EXPECT_EQ(Sim().Mappings(3).size(), 1u);
    EXPECT_TRUE(Sim().Mappings(CAMERA_DEVICE_NONE).empty());

    // The device is put back before the test ends, ahead of the leak check that reads the mappings
    // of each index.
    Sim().SetCamDevicePresent(CAMERA_DEVICE_4, false);
    EXPECT_TRUE(Sim().Mappings(CAMERA_DEVICE_4).empty());
    Sim().SetCamDevicePresent(CAMERA_DEVICE_4, true);
}

}  // namespace
}  // namespace CambufTest
