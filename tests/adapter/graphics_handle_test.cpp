// Camera buffers as graphics handles: the 288-byte record, byte for byte,
// made once per buffer and gone with it.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "front_door_fixture.h"
#include "buffer_handle.h"
#include "camera_handle_adapter.h"
#include "gralloc_host.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::CameraHandleAdapter;

// The 56-byte header is followed by 58 reserved words, one descriptor and 57 integers: 56 + 58 * 4
// = 288.
constexpr size_t RECORD_SIZE = 288;
constexpr uint64_t USAGE_COMPRESSED_LAYOUT = 1ULL << 14;

using Record = std::vector<uint8_t>;

// Reads all 288 bytes, far beyond sizeof(BufferHandle), so the pointer must be non-null and lead
// to a full record.
Record BytesOf(const BufferHandle* handle)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(handle);
    return Record(bytes, bytes + RECORD_SIZE);
}

// Takes 64 bits and keeps the low 32, so a device address can be passed as it is: 0x100002000 is
// stored as 0x2000.
void Put32(Record& record, size_t offset, uint64_t value)
{
    uint32_t word = static_cast<uint32_t>(value);
    std::memcpy(record.data() + offset, &word, sizeof(word));
}

void Put64(Record& record, size_t offset, uint64_t value)
{
    std::memcpy(record.data() + offset, &value, sizeof(value));
}

// The record the table of the handle layout gives for this buffer; every byte
// not named is 0. The buffer must be converted already: its iova size is the
// one the conversion saw.
Record ExpectedRecord(HalCamera::ICameraBuffer& buffer, int32_t graphicsFormat, uint64_t graphicsUsage)
{
    // Starting from zeros makes the comparison strict: a stray value in a word not set below fails
    // the test.
    Record record(RECORD_SIZE, 0);
    Put32(record, 0, static_cast<uint32_t>(buffer.GetSharedFd()));
    Put32(record, 4, buffer.GetWidth());
    // The header's stride is in bytes. The value of GetStride has its own place among the reserved
    // words, at 60.
    Put32(record, 8, buffer.GetByteStride());
    Put32(record, 12, buffer.GetHeight());
    Put32(record, 16, buffer.GetSize());
    Put32(record, 20, static_cast<uint32_t>(graphicsFormat));
    Put64(record, 24, graphicsUsage);
    // One reserved descriptor and 57 reserved integers. Descriptors come first, so the attribute
    // descriptor lands at 56, directly behind the header.
    Put32(record, 48, 1);
    Put32(record, 52, 57);
    Put32(record, 56, static_cast<uint32_t>(buffer.GetShareAttrFd()));
    Put32(record, 60, buffer.GetStride());
    Put32(record, 80, buffer.GetOffset());
    Put32(record, 84, buffer.GetUStride());
    Put32(record, 88, buffer.GetVStride());
    Put32(record, 92, buffer.GetUOffset());
    Put32(record, 96, buffer.GetVOffset());
    Put32(record, 100, 1);
    Put32(record, 112, 0x3141592);
    // The buffer's own offset is taken off, because the record carries it separately at 80. With
    // an offset of 4096, an address of 0x11000 is stored as 0x10000.
    Put32(record, 124, buffer.GetIova(256, 0, false) - buffer.GetOffset());
    Put32(record, 128, buffer.GetIovaSize());
    // Without the compressed-layout bit the word has all bits set, which reads as -1 through Word,
    // not as 0.
    Put32(record, 132, (buffer.GetUsage() & USAGE_COMPRESSED_LAYOUT) != 0 ? 7 : 0xFFFFFFFF);
    // The order of this array is the order in the record. The 14 words start at 216, so the last
    // one, the scramble value, lies at 216 + 4 * 13 = 268, and bytes 272 to 287 stay 0.
    const uint32_t quzo[] = {
        buffer.GetQuzoBlockType(),      buffer.GetQuzoHeaderYAddr(),  buffer.GetQuzoHeaderYOffset(),
        buffer.GetQuzoHeaderYStride(),  buffer.GetQuzoPayloadYAddr(), buffer.GetQuzoPayloadYOffset(),
        buffer.GetQuzoPayloadYStride(), buffer.GetQuzoHeaderCAddr(),  buffer.GetQuzoHeaderCOffset(),
        buffer.GetQuzoHeaderCStride(),  buffer.GetQuzoPayloadCAddr(), buffer.GetQuzoPayloadCOffset(),
        buffer.GetQuzoPayloadCStride(), buffer.GetQuzoScramble(),
    };
    for (size_t i = 0; i < sizeof(quzo) / sizeof(quzo[0]); ++i) {
        Put32(record, 216 + 4 * i, quzo[i]);
    }
    return record;
}

int32_t Word(const BufferHandle* handle, size_t offset)
{
    int32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(handle) + offset, sizeof(word));
    return word;
}

class GraphicsHandleTest : public FrontDoorTest {};

struct RecordCase {
    const char* name;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
    int32_t graphicsFormat;
    uint64_t graphicsUsage;
    // When false, the words at 124 and 128 must both be 0; when true, neither may be.
    bool mapsOnTheDefaultDevice;
};

class HandleRecordTest : public GraphicsHandleTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(HandleRecordTest, TheRecordDescribesTheBufferByteForByte)
{
    const RecordCase& c = GetParam();
    // Mapped first, so that the buffer's own address has low bits to show.
    BufferRef neighbour = Rgba(64);
    ASSERT_NE(neighbour->GetIova(256, 0, true), 0u);
    // The neighbour stays in scope, and so mapped, until the test ends.
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(c.width, c.height, c.format, c.usage, "Record");
    ASSERT_NE(buffer, nullptr);
    BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Record");
    ASSERT_NE(handle, nullptr);
    // The conversion has to come before ExpectedRecord is built, because that function reads the
    // mapping which the conversion makes.
    EXPECT_EQ(BytesOf(handle), ExpectedRecord(*buffer, c.graphicsFormat, c.graphicsUsage));
    // The first conversion maps the buffer: the address (its low 32 bits at
    // 124, in the expected record) and the size describe one mapping.
    EXPECT_EQ(Word(handle, 124) != 0, c.mapsOnTheDefaultDevice);
    EXPECT_EQ(Word(handle, 128) != 0, c.mapsOnTheDefaultDevice);
}

// The CPU usage becomes 0x21, and the compressed-layout bit adds bit 57. Format 274 has no
// graphics counterpart and gives 0, yet the buffer is still mapped. The secure buffer keeps
// graphics format 25 but gets usage 0 and no address.
INSTANTIATE_TEST_SUITE_P(
    Buffers, HandleRecordTest,
    ::testing::Values(RecordCase{"nv21Preview", FORMAT_NV21, 64, 32, USAGE_CPU, 25, 0x21, true},
                      RecordCase{"rgbaCompressedLayout", FORMAT_RGBA_8888, 64, 16, USAGE_CPU | USAGE_COMPRESSED_LAYOUT,
                                 12, 0x21 | (1ULL << 57), true},
                      RecordCase{"rawWithoutGraphicsFormat", 274, 64, 16, 0, 0, 0, true},
                      RecordCase{"secureWithoutDeviceAddress", FORMAT_NV21, 64, 32, USAGE_SECURE, 25, 0, false}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(GraphicsHandleTest, APackedBufferCarriesItsOffsetPlanesAndCompressedLayout)
{
    BufferRef source = Rgba(64);
    Description description = Description::Of(source, 0, source->GetSize());
    description.usage = USAGE_CPU | USAGE_COMPRESSED_LAYOUT;
    description.offset = 4096;
    // Shortened by the offset, so that the packed range still ends where the source ends.
    description.size = source->GetSize() - 4096;
    // The two strides and the two plane offsets differ from each other, so fields swapped in the
    // record would show.
    description.uStride = 32;
    description.vStride = 48;
    description.uOffset = 1024;
    description.vOffset = 2048;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "Packed");
    ASSERT_NE(packed, nullptr);
    BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(packed, "Packed");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(BytesOf(handle), ExpectedRecord(*packed, 12, 0x21 | (1ULL << 57)));
    // ExpectedRecord takes its values from the buffer's getters, so a wrong getter would agree
    // with a wrong record. The literal numbers here and in the next check close that gap.
    EXPECT_EQ(Word(handle, 216), 0x101) << "the compressed layout from the description";
    EXPECT_EQ(Word(handle, 80), 4096);
}

TEST_F(GraphicsHandleTest, OneBufferHasOneHandleUntilItGoes)
{
    BufferRef buffer = Rgba(64);
    BufferHandle* first = CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "First");
    BufferHandle* second = CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Second");
    EXPECT_NE(first, nullptr);
    // The second call returns the kept handle; the other requestor name makes no difference.
    EXPECT_EQ(first, second);
    EXPECT_EQ(MonitorRecords().handles, 1u);
    // The handle belongs to the buffer, not to the caller. Dropping the last reference removes it,
    // so both pointers are invalid from here on.
    buffer.reset();
    EXPECT_EQ(MonitorRecords().handles, 0u);
}

TEST_F(GraphicsHandleTest, ABufferWithoutItsAttributePageIsNotConvertedUntilItHasOne)
{
    BufferRef buffer = Rgba(64);
    // The failure is not persistent: it hits the next page allocation only, which lets the second
    // conversion below succeed.
    GrallocHost::FailAllocAttrBuffer(GrallocHost::AttrFailure::kStatus);
    EXPECT_EQ(CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Early"), nullptr);
    EXPECT_TRUE(m_log.Contains("GetOrCreate<22>: [CBA]no shared attribute descriptor for the handle, requestor(Early)"));
    // A failed conversion must leave no handle behind, or the later call would find it and never
    // try again.
    EXPECT_EQ(MonitorRecords().handles, 0u);

    BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Later");
    ASSERT_NE(handle, nullptr);
    // The record and the buffer must name the same page; otherwise attributes written through the
    // handle would miss the buffer.
    EXPECT_EQ(handle->reserve[0], buffer->GetShareAttrFd());
    EXPECT_TRUE(GrallocHost::IsAttrPage(handle->reserve[0]));
    EXPECT_EQ(MonitorRecords().handles, 1u);
}

TEST_F(GraphicsHandleTest, ConcurrencyOfFirstConversionsLeavesEveryCallerTheKeptHandle)
{
    constexpr int kThreads = 8;
    // Each round starts with an unconverted buffer, because only the first conversion can race.
    for (int round = 0; round < 20; ++round) {
        BufferRef buffer = Rgba(64);
        // Sized before the threads start, so each one writes an element of its own and no lock is
        // needed.
        std::vector<BufferHandle*> handles(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is copied because the loop changes it. The references stay valid because
            // all threads are joined within the round.
            threads.emplace_back([&buffer, &handles, i] {
                handles[i] = CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Racer");
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_NE(handles[0], nullptr);
        // Every thread must get the same pointer, including those that lost the race.
        EXPECT_EQ(handles, std::vector<BufferHandle*>(kThreads, handles[0]));
        // One handle, not eight: no loser's record stays counted, and the handle of the previous
        // round went with its buffer.
        EXPECT_EQ(MonitorRecords().handles, 1u);
    }
}

TEST_F(GraphicsHandleTest, NoBufferOrAForeignOneConvertsToNull)
{
    EXPECT_EQ(CameraHandleAdapter::ConvertHandleFromHalBuffer(nullptr, "Probe"), nullptr);
    EXPECT_TRUE(m_log.Contains("ConvertHandleFromHalBuffer<31>: cameraBuffer == nullptr is true, return nullptr!"));
    // Another implementation of the buffer interface: not null, but without the library's own
    // state, so it has to be recognised and turned down.
    auto foreign = std::make_shared<FakeCameraBuffer>();
    EXPECT_EQ(CameraHandleAdapter::ConvertHandleFromHalBuffer(foreign, "Probe"), nullptr);
    EXPECT_TRUE(m_log.Contains("ConvertHandleFromHalBuffer<33>: [CBA]not a camera buffer of this library"));
    EXPECT_EQ(MonitorRecords().handles, 0u);
}

}  // namespace
}  // namespace CambufTest
