// A packed buffer's description may claim more bytes than its descriptor
// holds: a descriptor other than a DMA-buf lets such a mapping be made, and
// its first touch past the end would fault inside the library.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "front_door_fixture.h"
#include "zk_serializer.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

// A one-page memfd standing for caller memory that is not a DMA-buf.
int32_t OnePageOfMemory()
{
    // A new memfd is empty, so it is stretched to one page; without that even the first byte would
    // lie past its end. If stretching fails, the descriptor is closed here and the caller gets -1.
    int32_t fd = ::memfd_create("test-packed", MFD_CLOEXEC);
    if (fd >= 0 && ::ftruncate(fd, PAGE) != 0) {
        DevSim::Simulator::Close(fd);
        return -1;
    }
    return fd;
}

// A claimed byte range, measured from the start of a descriptor that holds 4096 bytes.
struct PastEndCase {
    const char* name;
    uint32_t offset;
    uint64_t size;
};

class PackedDescriptorEndTest : public FrontDoorTest, public ::testing::WithParamInterface<PastEndCase> {
protected:
    // Fills in an ordinary 64 x 64 NV21 description for CPU use, so that only the offset and size
    // given by the case can be the reason for a refusal.
    BufferRef Packed(uint32_t offset, uint64_t size)
    {
        Description description;
        description.sharedFd = OnePageOfMemory();
        description.usage = USAGE_CPU;
        description.format = FORMAT_NV21;
        description.width = 64;
        description.height = 64;
        description.stride = 64;
        description.byteStride = 64;
        description.offset = offset;
        description.size = size;
        return CameraBufferOperator::PackCamBuffer(description, "PastEnd");
    }
};

TEST_P(PackedDescriptorEndTest, ACpuMappingPastTheDescriptorsEndIsRefusedAndNothingTouchesIt)
{
    BufferRef packed = Packed(GetParam().offset, GetParam().size);
    // Packing itself succeeds; the range is checked only when the CPU address is asked for.
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->GetApva(), nullptr);
    EXPECT_TRUE(m_log.Contains("RequestApva<40>: [CBA]offset(" + std::to_string(GetParam().offset) + ") + size(" +
                               std::to_string(GetParam().size) + ") passes the descriptor's end(4096)"));

    // Blackening would write to the memory, so it must do nothing when there is no address, and
    // cleaning the cache must report an error instead of success.
    packed->BlackenBuffer();
    EXPECT_NE(packed->CacheClean(), HalCamera::OK);

    std::unique_ptr<zk::ISerializer> serializer = packed->GetSerializer();
    uint64_t needed = 0;
    serializer->GetSerializeSize(needed);
    // The target has exactly the size the serializer asks for, so the failure below cannot come
    // from a lack of room.
    std::vector<uint8_t> out(needed);
    zk::SerializeInfo info{out.data(), out.size(), 0};
    EXPECT_NE(serializer->Serialize(info), 0);
    EXPECT_TRUE(m_log.Contains("Serialize<37>"));
}

// The ranges end at 65536, 8192 and 4097, all beyond 4096. The second and third have a size that
// would fit by itself, so the offset has to be part of the check.
INSTANTIATE_TEST_SUITE_P(Descriptions, PackedDescriptorEndTest,
                         ::testing::Values(PastEndCase{"largerThanTheDescriptor", 0, 16 * PAGE},
                                           PastEndCase{"anOffsetPushesItPast", static_cast<uint32_t>(PAGE), PAGE},
                                           PastEndCase{"oneBytePast", 1, PAGE}),
                         [](const ::testing::TestParamInfo<PastEndCase>& info) { return info.param.name; });

TEST_F(FrontDoorTest, APackedBufferThatFitsItsDescriptorIsMapped)
{
    Description description;
    description.sharedFd = OnePageOfMemory();
    description.usage = USAGE_CPU;
    description.size = PAGE;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "Fits");
    auto* bytes = static_cast<uint8_t*>(packed->GetApva());
    ASSERT_NE(bytes, nullptr);
    // Writes the last byte of the page and reads it back through the descriptor: this shows that
    // the mapping reaches the end and is shared, not a private copy.
    bytes[PAGE - 1] = 0x5A;
    uint8_t read = 0;
    ASSERT_EQ(::pread(description.sharedFd, &read, 1, PAGE - 1), 1);
    EXPECT_EQ(read, 0x5A);
}

}  // namespace
}  // namespace CambufTest
