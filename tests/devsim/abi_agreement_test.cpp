// The library's driver record and the simulator's view of it, defined apart,
// must place every field at the same bytes.
#include <cstring>

#include "device_client.h"
#include "memory/cam_buf_ioctl.h"

namespace DevSimTest {
namespace {

using DevSim::Abi::CamBufRecord;

// Checked at build time because AsDriverSeesIt copies sizeof(record) bytes out of the library's
// struct; a larger record would read past its end.
static_assert(sizeof(cam_buf_ioctl_data) == sizeof(CamBufRecord), "same record size");
static_assert(CAM_BUF_IOCTL == DevSim::Abi::kCamBufIoctl, "same request number");

CamBufRecord AsDriverSeesIt(const cam_buf_ioctl_data& data)
{
    // Copying the bytes, not the fields, is the point: a value shows up under the simulator's name
    // only if both structs place it at the same offset.
    CamBufRecord record;
    std::memcpy(&record, &data, sizeof(record));
    return record;
}

TEST(DriverAbiAgreement, CommandNumbersMatch)
{
    using namespace DevSim::Abi;
    const std::pair<uint32_t, uint32_t> commands[] = {
        {CAM_BUF_MAP_IOVA, kMapIova},
        {CAM_BUF_UNMAP_IOVA, kUnmapIova},
        {CAM_BUF_SYNC_LOCAL_CACHE, kSyncLocalCache},
        {CAM_BUF_GET_PHYS, kGetPhys},
        {CAM_BUF_OPEN_SEC_TA, kOpenSecTa},
        {CAM_BUF_CLOSE_SEC_TA, kCloseSecTa},
        {CAM_BUF_SET_SECBOOT, kSetSecBoot},
        {CAM_BUF_RELEASE_SECBOOT, kReleaseSecBoot},
        {CAM_BUF_GET_SECMEMTYPE, kGetSecMemType},
        {CAM_BUF_GET_SYSCACHE_SIZE, kGetSysCacheSize},
        {CAM_BUF_WAKE_UP_SYSCACHE, kWakeUpSysCache},
        {CAM_BUF_SYNC_INVALIDATE, kSyncInvalidate},
        {CAM_BUF_SYNC_CLEAN, kSyncClean},
    };
    for (const auto& command : commands) {
        EXPECT_EQ(command.first, command.second);
    }
}

TEST(DriverAbiAgreement, HeaderAndIommuFields)
{
    cam_buf_ioctl_data data{};
    // Each field gets its own value, so two swapped fields cannot pass. The two 64-bit values need
    // more than 32 bits, so a field narrowed on either side fails as well.
    data.share_fd = -7;
    data.result = 0x11;
    data.type = 0x22;
    data.iommu.prot = 0x33;
    data.iommu.iova = 0x4444444444ULL;
    data.iommu.iova_size = 0x5555555555ULL;
    CamBufRecord record = AsDriverSeesIt(data);
    EXPECT_EQ(record.shareFd, -7);
    EXPECT_EQ(record.result, 0x11U);
    EXPECT_EQ(record.type, 0x22U);
    EXPECT_EQ(record.word16, 0x33U);
    // prot ends at byte 20 and iova starts at 24; the gap keeps the zero from the initialiser.
    EXPECT_EQ(record.word20, 0U);
    EXPECT_EQ(record.quad24, 0x4444444444ULL);
    EXPECT_EQ(record.quad32, 0x5555555555ULL);
    EXPECT_EQ(record.quad40, 0U);
}

TEST(DriverAbiAgreement, CommandDataOfTheOtherCommands)
{
    cam_buf_ioctl_data sync{};
    sync.sync.direction = 2;
    sync.sync.apva = 0x1000;
    sync.sync.offset = 0x2000;
    sync.sync.length = 0x3000;
    CamBufRecord record = AsDriverSeesIt(sync);
    EXPECT_EQ(record.word16, 2U);
    EXPECT_EQ(record.quad24, 0x1000U);
    EXPECT_EQ(record.quad32, 0x2000U);
    EXPECT_EQ(record.quad40, 0x3000U);

    // The commands' data overlap from byte 16 on (prot, direction, sec_type and pid all appear as
    // word16), so each command starts from a fresh zeroed struct.
    cam_buf_ioctl_data phys{};
    phys.phys.phys_addr = 0x123456789ABCULL;
    EXPECT_EQ(DevSim::Abi::PhysAddrOf(AsDriverSeesIt(phys)), 0x123456789ABCULL);

    cam_buf_ioctl_data secmem{};
    secmem.secmem.sec_type = 8;
    secmem.secmem.iova = 0x7000;
    secmem.secmem.size = 0x8000;
    record = AsDriverSeesIt(secmem);
    EXPECT_EQ(record.word16, 8U);
    EXPECT_EQ(record.quad24, 0x7000U);
    EXPECT_EQ(record.quad32, 0x8000U);

    cam_buf_ioctl_data syscache{};
    syscache.syscache.pid = 3;
    syscache.syscache.priority = 4;
    syscache.syscache.available_size = 0x9999;
    record = AsDriverSeesIt(syscache);
    EXPECT_EQ(record.word16, 3U);
    EXPECT_EQ(record.word20, 4U);
    // Reading the 32-bit size as a 64-bit word also requires the four bytes above it to be zero.
    EXPECT_EQ(record.quad24, 0x9999U) << "the 32-bit size at 24";
}

}  // namespace
}  // namespace DevSimTest
