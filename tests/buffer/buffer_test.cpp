/*
 * Checks what a Buffer holds after being packed from a camera buffer, cloned or split from a
 * shared parent, allocated, imported or taken from a pool. The fixture builds a fake parent with
 * known values for the packed, cloned and split cases. Computed layouts are compared with a second
 * run of ImageFormatCalc, so these tests need no fixed sizes. Further tests cover the per-device
 * address map, the descriptor's lifetime and the monitor record. Teardown expects an empty
 * monitor, so a registered buffer must be gone before its test ends.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "buffer.h"
#include "camera_buffer_formats.h"
#include "fake_camera_buffer.h"
#include "image_format/image_format_calc.h"
#include "memory/cam_buf_ioctl.h"
#include "monitor/camera_buffer_monitor.h"
#include "monitor_check.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::Buffer;
using HalCamera::CAMERA_SYS_CACHE_ID_NONE;
using HalCamera::FORMAT_NV21;
using HalCamera::FORMAT_RGBA_8888;
using HalCamera::FROM_POOL;
using HalCamera::ImageProperty;
using HalCamera::IMPORTED_FD;

// With this code the layout calculation yields no size, which is how the tests reach an invalid
// buffer.
constexpr uint32_t FORMAT_WITHOUT_CALCULATOR = 1;

class BufferTest : public PlatformFixture {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        m_parent = std::make_shared<FakeCameraBuffer>();
        m_parent->usage = 0x3;
        m_parent->width = 1920;
        m_parent->height = 1080;
        m_parent->format = FORMAT_NV21;
        m_parent->size = 4 * 1024 * 1024;
        m_parent->stride = 1920;
        m_parent->byteStride = 1920;
        m_parent->uStride = 1920;
        // With a stride of 1920 the luma plane takes 1920 * 1080 = 2073600 bytes, and the chroma
        // plane starts right behind it.
        m_parent->uOffset = 1920 * 1080;
        m_parent->offset = 0x100;
        // The number is not opened here. The tests only compare it, as they do the two addresses
        // below, which point to no real memory.
        m_parent->sharedFd = 11;
        m_parent->apva = reinterpret_cast<void*>(0x7f0000001000);
        m_parent->phyAddr = 0x88000000;
        m_parent->requestor = "Parent";
    }

    void TearDown() override
    {
        // Buffers local to the test body are already destroyed at this point, so a record still
        // present was left behind. The check comes before the base teardown.
        ExpectNoMonitorRecords();
        PlatformFixture::TearDown();
    }

    // Runs the calculator on a fresh ImageProperty to get the expected layout. Calc's status is
    // dropped, so callers should pass a format that has a calculator.
    static HalCamera::ImageProperty Calculated(uint32_t width, uint32_t height, uint32_t format, uint64_t usage)
    {
        HalCamera::ImageProperty expected(width, height, format);
        HalCamera::ImageFormatCalc::Calc(HalCamera::Usage(usage), expected);
        return expected;
    }

    // Compares the size, the stride and both forms of plane offset. A change in the calculator
    // moves both sides together, so this checks that the constructor uses it with the right
    // inputs, not that its numbers are right.
    static void ExpectLayout(const Buffer& buffer, const HalCamera::ImageProperty& expected)
    {
        EXPECT_EQ(buffer.size, expected.size);
        EXPECT_EQ(buffer.stride, expected.stride);
        EXPECT_EQ(buffer.uOffset, expected.uOffset);
        EXPECT_EQ(buffer.offsetVec, expected.offsetVec);
    }

    // Held by shared_ptr because cloned and split buffers take a share of it, while packing takes
    // a plain reference.
    std::shared_ptr<FakeCameraBuffer> m_parent;
};

TEST_F(BufferTest, PackedTakesTheDescriptionAndMarksItsDescriptorAsOwned)
{
    m_parent->internalFormat = 0x55;
    Buffer buffer(*m_parent, "Pack");
    EXPECT_EQ(buffer.GetUsage(), 0x3u);
    EXPECT_EQ(buffer.width, 1920u);
    EXPECT_EQ(buffer.height, 1080u);
    EXPECT_EQ(buffer.format, FORMAT_NV21);
    EXPECT_EQ(buffer.size, 4u * 1024 * 1024);
    EXPECT_EQ(buffer.uOffset, 1920u * 1080);
    EXPECT_EQ(buffer.internalFormat, 0x55u);
    EXPECT_EQ(buffer.m_sharedFd, 11);
    EXPECT_EQ(buffer.m_offset, 0x100u);
    EXPECT_EQ(buffer.m_state, HalCamera::BUF_STATE_PACKED_FD);
    // The parent has a non-null address, yet packing takes over neither that mapping nor a link to
    // the parent: only the description, the descriptor and the offset come across.
    EXPECT_EQ(buffer.m_apva, nullptr);
    EXPECT_EQ(buffer.m_parent, nullptr);
    EXPECT_EQ(buffer.m_poolIndex, 0u);
    EXPECT_EQ(buffer.m_requestor, "Pack");
    EXPECT_TRUE(buffer.m_valid);
}

// The fake gives each compressed-layout getter its own value, so a field read
// from the wrong getter shows here.
TEST_F(BufferTest, PackedTakesEachCompressedLayoutFieldFromItsGetter)
{
    // Pairs a field of the fake with the field of the buffer that must receive it. Member pointers
    // let one loop check the whole table.
    struct Field {
        const char* name;
        uint32_t FakeCameraBuffer::*given;
        uint32_t ImageProperty::*taken;
    };
    const Field fields[] = {
        {"quzoBlockType", &FakeCameraBuffer::quzoBlockType, &ImageProperty::quzoBlockType},
        {"quzoHeaderYAddr", &FakeCameraBuffer::quzoHeaderYAddr, &ImageProperty::quzoHeaderYAddr},
        {"quzoHeaderYOffset", &FakeCameraBuffer::quzoHeaderYOffset, &ImageProperty::quzoHeaderYOffset},
        {"quzoHeaderYStride", &FakeCameraBuffer::quzoHeaderYStride, &ImageProperty::quzoHeaderYStride},
        {"quzoPayloadYAddr", &FakeCameraBuffer::quzoPayloadYAddr, &ImageProperty::quzoPayloadYAddr},
        {"quzoPayloadYOffset", &FakeCameraBuffer::quzoPayloadYOffset, &ImageProperty::quzoPayloadYOffset},
        {"quzoPayloadYStride", &FakeCameraBuffer::quzoPayloadYStride, &ImageProperty::quzoPayloadYStride},
        {"quzoHeaderCAddr", &FakeCameraBuffer::quzoHeaderCAddr, &ImageProperty::quzoHeaderCAddr},
        {"quzoHeaderCOffset", &FakeCameraBuffer::quzoHeaderCOffset, &ImageProperty::quzoHeaderCOffset},
        {"quzoHeaderCStride", &FakeCameraBuffer::quzoHeaderCStride, &ImageProperty::quzoHeaderCStride},
        {"quzoPayloadCAddr", &FakeCameraBuffer::quzoPayloadCAddr, &ImageProperty::quzoPayloadCAddr},
        {"quzoPayloadCOffset", &FakeCameraBuffer::quzoPayloadCOffset, &ImageProperty::quzoPayloadCOffset},
        {"quzoPayloadCStride", &FakeCameraBuffer::quzoPayloadCStride, &ImageProperty::quzoPayloadCStride},
        {"quzoScramble", &FakeCameraBuffer::quzoScramble, &ImageProperty::quzoScramble},
    };
    Buffer buffer(*m_parent, "Pack");
    for (const Field& field : fields) {
        // The name is printed on failure, since the two values alone would not tell which of the
        // fields was mixed up.
        EXPECT_EQ(buffer.*field.taken, (*m_parent).*field.given) << field.name;
    }
}

TEST_F(BufferTest, CloneSharesTheParentsMemoryAndKeepsItAlive)
{
    // Held by unique_ptr so that the clone can be destroyed in the middle of the test, to watch
    // the parent's share count fall.
    auto clone = std::make_unique<Buffer>(m_parent, "Clone");
    EXPECT_EQ(clone->GetUsage(), 0x3u);
    EXPECT_EQ(clone->width, 1920u);
    EXPECT_EQ(clone->size, 4u * 1024 * 1024);
    EXPECT_EQ(clone->m_apva, m_parent->apva);
    EXPECT_EQ(clone->m_sharedFd, 11);
    EXPECT_EQ(clone->m_offset, 0x100u);
    // The parent's physical address is 0x88000000, but a clone does not take it over. A split
    // buffer does.
    EXPECT_EQ(clone->m_phyAddr, 0u);
    // No state flag is set, so the clone is marked neither as packed nor as its own allocation.
    EXPECT_EQ(clone->m_state, 0u);
    EXPECT_EQ(clone->m_parent, m_parent);
    EXPECT_TRUE(clone->m_iovaMap.empty());

    // One share is the fixture's, the other the clone's.
    EXPECT_EQ(m_parent.use_count(), 2);
    clone.reset();
    EXPECT_EQ(m_parent.use_count(), 1);
}

TEST_F(BufferTest, SplitRecordsTheRegionAndItsSpecialDeviceAddress)
{
    // The offset is 4 GiB plus 0x40, chosen to need more than 32 bits. The stride of 2560 is 640
    // pixels of 4 bytes, and the final 0x5000 is the device address.
    HalCamera::InputBufInfo region{640, 480, FORMAT_RGBA_8888, 0x5, 2560, 0x100000040ULL, 640 * 480 * 4, 0x5000};
    Buffer split(m_parent, region, "Split");
    EXPECT_EQ(split.GetUsage(), 0x5u);
    EXPECT_EQ(split.width, 640u);
    EXPECT_EQ(split.height, 480u);
    EXPECT_EQ(split.format, FORMAT_RGBA_8888);
    EXPECT_EQ(split.stride, 2560u);
    EXPECT_EQ(split.size, 640u * 480 * 4);
    EXPECT_EQ(split.uStride, 1920u);   // plane strides come from the parent
    EXPECT_EQ(split.m_offset, 0x40u);  // low 32 bits of the region offset
    EXPECT_EQ(split.m_apva, m_parent->apva);
    EXPECT_EQ(split.m_phyAddr, 0x88000000u);
    EXPECT_EQ(split.m_sharedFd, 11);
    EXPECT_EQ(split.m_state, 0u);
    EXPECT_EQ(split.m_parent, m_parent);
    // The region's device address is filed under device type 257, with no separate SetIova call.
    EXPECT_EQ(split.m_iovaMap, (std::unordered_map<uint32_t, uint64_t>{{257, 0x5000}}));
}

TEST_F(BufferTest, SplitByGeometryComputesTheRegionLayout)
{
    // Unlike the region in the test above, this one brings no stride, size or device address, so
    // the constructor has to calculate the layout and the address map stays empty.
    HalCamera::SubBufInfo region{320, 240, FORMAT_NV21, 0x1, 0x200000};
    Buffer split(m_parent, region, "SubBuf");
    EXPECT_EQ(split.GetUsage(), 0x1u);
    EXPECT_EQ(split.width, 320u);
    EXPECT_EQ(split.m_offset, 0x200000u);
    EXPECT_EQ(split.m_apva, m_parent->apva);
    EXPECT_EQ(split.m_phyAddr, 0x88000000u);
    EXPECT_EQ(split.m_sharedFd, 11);
    EXPECT_EQ(split.m_parent, m_parent);
    EXPECT_TRUE(split.m_iovaMap.empty());
    // Guards the comparison below: two failed calculations could agree on a size of 0.
    EXPECT_GT(split.size, 0u);
    ExpectLayout(split, Calculated(320, 240, FORMAT_NV21, 0x1));
}

TEST_F(BufferTest, OwnAllocationComputesItsLayout)
{
    Buffer buffer(1280, 720, FORMAT_NV21, 0x3, "Own");
    EXPECT_EQ(buffer.GetUsage(), 0x3u);
    EXPECT_EQ(buffer.m_state, HalCamera::BUF_STATE_OWN_ALLOC);
    // Construction works out the layout but brings no descriptor, so the field still holds -1.
    EXPECT_EQ(buffer.m_sharedFd, -1);
    EXPECT_EQ(buffer.m_poolIndex, 0u);
    EXPECT_EQ(buffer.size % 4096, 0u);
    ExpectLayout(buffer, Calculated(1280, 720, FORMAT_NV21, 0x3));
}

TEST_F(BufferTest, OwnAllocationWithZeroWidthIsCalculatedWithWidthOne)
{
    // The width is raised from 0 to 1 before the calculation, so the expected layout is that of a
    // 1x16 image.
    Buffer buffer(0, 16, FORMAT_RGBA_8888, 0, "Narrow");
    EXPECT_EQ(buffer.width, 1u);
    ExpectLayout(buffer, Calculated(1, 16, FORMAT_RGBA_8888, 0));
}

// The camera buffer then takes no memory for it.
TEST_F(BufferTest, FormatWithoutCalculatorLeavesSizeZeroAndTheBufferInvalid)
{
    Buffer buffer(64, 64, FORMAT_WITHOUT_CALCULATOR, 0, "Unknown");
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_FALSE(buffer.m_valid);
}

// A requested size and the size the buffer must report, in whole pages of 4096 bytes.
struct SizedCase {
    uint64_t size;
    uint64_t rounded;
};

TEST_F(BufferTest, ImportedDescriptorHasNoGeometryAndAPageRoundedSize)
{
    // One byte takes a full page, 4096 stays as it is, and 4097 needs a second page. A size of 0
    // stays 0 and is not raised to one page.
    const SizedCase cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {0, 0}};
    for (const SizedCase& c : cases) {
        SCOPED_TRACE(c.size);
        Buffer buffer(IMPORTED_FD, 9, c.size, "Import");
        EXPECT_EQ(buffer.size, c.rounded);
        EXPECT_EQ(buffer.width, 0u);
        EXPECT_EQ(buffer.height, 0u);
        EXPECT_EQ(buffer.format, 0u);
        EXPECT_EQ(buffer.GetUsage(), 0u);
        EXPECT_EQ(buffer.GetSysCacheId(), CAMERA_SYS_CACHE_ID_NONE);
        EXPECT_EQ(buffer.m_sharedFd, 9);
        EXPECT_EQ(buffer.m_state, HalCamera::BUF_STATE_IMPORTED_FD);
    }
}

TEST_F(BufferTest, PoolBySizeReadsOftenAndRoundsToPages)
{
    // 8193 is two pages and one byte, so it takes three pages, 12288 bytes.
    const SizedCase cases[] = {{8193, 12288}, {4096, 4096}, {1, 4096}};
    for (const SizedCase& c : cases) {
        SCOPED_TRACE(c.size);
        Buffer buffer(FROM_POOL, 12, c.size, "Pool");
        EXPECT_EQ(buffer.size, c.rounded);
        // The caller names no usage here. The constructor sets 1 itself, where an imported
        // descriptor gets 0.
        EXPECT_EQ(buffer.GetUsage(), 1u);
        EXPECT_EQ(buffer.width, 0u);
        EXPECT_EQ(buffer.height, 0u);
        EXPECT_EQ(buffer.m_poolIndex, 12u);
        EXPECT_EQ(buffer.m_sharedFd, -1);
        EXPECT_EQ(buffer.m_state, 0u);
    }
}

TEST_F(BufferTest, PoolByParametersComputesItsLayout)
{
    HalCamera::BufferParam param{640, 480, FORMAT_NV21, 0x1};
    Buffer buffer(FROM_POOL, 11, param, "PoolParam");
    EXPECT_EQ(buffer.m_poolIndex, 11u);
    EXPECT_EQ(buffer.GetUsage(), 0x1u);
    EXPECT_EQ(buffer.m_sharedFd, -1);
    EXPECT_EQ(buffer.m_state, 0u);
    ExpectLayout(buffer, Calculated(640, 480, FORMAT_NV21, 0x1));
}

struct DeviceCase {
    uint32_t devType;
    bool accepted;
};

TEST_F(BufferTest, DeviceAddressIsKeptOnlyForCameraDeviceTypes)
{
    // The accepted range is 256 to 272 with both ends included. 255 and 273 lie just outside it,
    // 264 is inside, and 0 stands for a type left unset.
    const DeviceCase cases[] = {{255, false}, {256, true}, {264, true}, {272, true}, {273, false}, {0, false}};
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.devType);
        Buffer buffer(IMPORTED_FD, -1, 4096, "Iova");
        // Cleared after construction, so that the lines counted below come from SetIova alone.
        m_log.Clear();
        buffer.SetIova(0xABC000, c.devType);
        if (c.accepted) {
            EXPECT_EQ(buffer.m_iovaMap, (std::unordered_map<uint32_t, uint64_t>{{c.devType, 0xABC000}}));
            EXPECT_TRUE(m_log.Lines().empty());
        } else {
            // A refused type must leave the map untouched and log exactly one error that names the
            // type.
            EXPECT_TRUE(buffer.m_iovaMap.empty());
            auto lines = m_log.Matching("SetIova<122>");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, LOG_ERROR);
            EXPECT_EQ(lines[0].tag, "CameraBuffer-Buf");
            EXPECT_NE(lines[0].text.find("[CBA]invalid camera device type(" + std::to_string(c.devType) + ") input"),
                      std::string::npos);
        }
    }
}

TEST_F(BufferTest, ZeroDeviceAddressIsStoredLikeAnyOther)
{
    Buffer buffer(IMPORTED_FD, -1, 4096, "Iova");
    buffer.SetIova(0x1000, 258);
    buffer.SetIova(0, 258);
    // The entry remains with the value 0 in place of 0x1000, so finding a key in the map does not
    // prove that the device has an address.
    EXPECT_EQ(buffer.m_iovaMap, (std::unordered_map<uint32_t, uint64_t>{{258, 0}}));
}

// Each device's unmap names its own length: one shared size would send the
// length of another device's mapping.
TEST_F(BufferTest, EachDeviceKeepsTheLengthOfItsOwnMapping)
{
    Buffer buffer(IMPORTED_FD, -1, 4096, "Iova");
    iommu_format first{};
    first.iova = 0x10000;
    first.iova_size = 8192;
    iommu_format second{};
    second.iova = 0x20000;
    second.iova_size = 4096;
    // Device 258 gets 8192 bytes and device 256 gets 4096, in that order, so a single size kept
    // for the whole buffer would give the wrong answer for 258.
    buffer.UpdateIova(first, 258);
    buffer.UpdateIova(second, 256);
    EXPECT_EQ(buffer.GetDeviceMappingSize(258), 8192u);
    EXPECT_EQ(buffer.GetDeviceMappingSize(256), 4096u);
    EXPECT_EQ(buffer.GetDeviceMappingSize(259), 0u) << "no mapping there";
    EXPECT_EQ(buffer.m_iovaMap, (std::unordered_map<uint32_t, uint64_t>{{256, 0x20000}, {258, 0x10000}}));

    // Clearing sets the address and the length of this device to 0 but keeps its key, and device
    // 256 is not affected.
    buffer.ClearIova(258);
    EXPECT_EQ(buffer.GetDeviceMappingSize(258), 0u);
    EXPECT_EQ(buffer.GetDeviceMappingSize(256), 4096u);
    EXPECT_EQ(buffer.m_iovaMap, (std::unordered_map<uint32_t, uint64_t>{{256, 0x20000}, {258, 0}}));

    // SetIova records an address without a length, while UpdateIova records both.
    buffer.SetIova(0x57000, 257);
    EXPECT_EQ(buffer.GetDeviceMappingSize(257), 0u) << "an address entered from outside is no mapping";
}

// Giving descriptors back is the address manager's work, driven by the state
// flags; the Buffer itself closes nothing.
TEST_F(BufferTest, BufferLeavesItsDescriptorToTheReleaseStep)
{
    // A real descriptor is needed here, because the test asks the kernel whether it is still open.
    int fd = memfd_create("buffer-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The inner block ends the life of both buffers before the descriptor is checked.
        FakeCameraBuffer info;
        info.sharedFd = fd;
        Buffer packed(info, "Pack");
        EXPECT_NE(packed.m_state & HalCamera::BUF_STATE_PACKED_FD, 0u);
        Buffer imported(IMPORTED_FD, fd, 4096, "Import");
        // Both buffers carry the same descriptor, but only the packed one has the flag that marks
        // it as owned.
        EXPECT_EQ(imported.m_state & HalCamera::BUF_STATE_PACKED_FD, 0u);
    }
    // F_GETFD fails with -1 on a closed descriptor, so another answer shows that neither
    // destructor closed it. The test then closes it itself.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);
}

TEST_F(BufferTest, DestructionDeregistersFromTheMonitor)
{
    auto buffer = std::make_unique<Buffer>(IMPORTED_FD, -1, 4096, "Registered");
    auto* monitor = HalCamera::CameraBufferMonitor::Instance();
    monitor->AddMonitorImportCameraBuffer(*buffer, *buffer, *buffer);
    EXPECT_EQ(monitor->GetRecordCounts().buffers, 1u);
    // The destructor alone must remove the record, as nothing else here takes it out of the
    // monitor.
    buffer.reset();
    EXPECT_EQ(monitor->GetRecordCounts().buffers, 0u);
    // This line in the log would mean that the destructor looked for the record and did not find
    // it.
    EXPECT_FALSE(m_log.Contains("can't find this buffer"));
}

}  // namespace
}  // namespace CambufTest
