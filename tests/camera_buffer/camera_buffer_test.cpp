/*
 * Covers the life of a buffer: the layout it reports, allocations that fail, blackening, and who
 * closes its descriptor. The tests create buffers through CameraBufferOperator and check the
 * result in the bytes, the captured log and the simulator's view of open memory. The blackening
 * tests first fill the bytes with 0x11, so that untouched memory can be told from both black luma
 * and neutral chroma.
 */
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV12;
using HalCamera::FORMAT_P010_CRCB;

using CameraBufferTest = FrontDoorTest;

TEST_F(CameraBufferTest, AnOwnBufferDescribesItsLayoutAndSettersChangeOnlyTheirField)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, USAGE_CPU, "Preview");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetWidth(), 1920u);
    EXPECT_EQ(buffer->GetHeight(), 1080u);
    EXPECT_EQ(buffer->GetUsage(), USAGE_CPU);
    EXPECT_EQ(buffer->GetSize() % PAGE, 0u);
    // At least 3110400 bytes, one luma byte per pixel and half as much chroma; alignment may add
    // more.
    EXPECT_GE(buffer->GetSize(), 1920u * 1080u * 3 / 2);
    EXPECT_EQ(buffer->GetOffset(), 0u);
    EXPECT_EQ(buffer->GetRequestorName(), "Preview");
    EXPECT_TRUE(Sim().IsDmaBuf(buffer->GetSharedFd()));
    EXPECT_NE(buffer->GetApva(), nullptr);

    // Kept from before the setters run, since changing the width or stride must not recompute the
    // size.
    uint64_t size = buffer->GetSize();
    buffer->SetWidth(64);
    buffer->SetStride(7);
    buffer->SetUOffset(9);
    EXPECT_EQ(buffer->GetWidth(), 64u);
    EXPECT_EQ(buffer->GetStride(), 7u);
    EXPECT_EQ(buffer->GetUOffset(), 9u);
    EXPECT_EQ(buffer->GetHeight(), 1080u);
    EXPECT_EQ(buffer->GetSize(), size);
}

TEST_F(CameraBufferTest, ALayoutOverTheSizeLimitTakesNoMemory)
{
    IN_FRESH_PROCESS();                                 // the limit is read once a process
    WriteConfig(R"({"MaxIonAllocBuffSize": "1000"})");  // 4096 bytes
    // A 64 by 64 RGBA picture takes 16384 bytes, four times the limit.
    EXPECT_EQ(Rgba(64), nullptr);
    EXPECT_TRUE(m_log.Contains("CameraBuffer<76>: [CBA]AllocIonMem fail"));
    EXPECT_EQ(CameraBufferOperator::AllocCamBuffer(64, 64, 0xDEAD, USAGE_CPU, "Unknown"), nullptr);
    EXPECT_TRUE(Sim().Allocations().empty());
}

TEST_F(CameraBufferTest, AFailedAllocationGivesBackWhatItTookAndReturnsNothing)
{
    // Fails the CPU mapping, a step that comes after the memory was obtained, so there is a
    // descriptor to give back.
    Sim().FailNextRequest(DevSim::Request::kMmap, ENOMEM);
    EXPECT_EQ(Rgba(64), nullptr);
    EXPECT_TRUE(m_log.Contains("CameraBuffer<76>: [CBA]AllocIonMem fail"));
    EXPECT_EQ(OpenDmaBufs(), 0u);
}

struct BlackCase {
    uint32_t format;
    uint32_t width;
    uint32_t height;
};

TEST_F(CameraBufferTest, BlackeningWritesBlackLumaAndChromaWhereTheLayoutPutsThem)
{
    // 100 by 30 is the case whose width is no power of two, so the checks use the reported stride
    // and height, not the requested ones.
    const BlackCase cases[] = {{FORMAT_NV21, 64, 48}, {FORMAT_NV12, 100, 30}, {FORMAT_P010_CRCB, 64, 48}};
    for (const BlackCase& c : cases) {
        SCOPED_TRACE(c.format);
        BufferRef buffer = CameraBufferOperator::AllocCamBuffer(c.width, c.height, c.format, USAGE_CPU, "Black");
        ASSERT_NE(buffer, nullptr);
        uint8_t* bytes = Bytes(buffer);
        std::memset(bytes, 0x11, buffer->GetSize());
        buffer->BlackenBuffer();
        uint64_t size = buffer->GetSize();
        if (c.format != FORMAT_P010_CRCB) {
            uint64_t luma = static_cast<uint64_t>(buffer->GetHeight()) * buffer->GetStride();
            for (uint64_t i = 0; i < size; ++i) {
                // For the 8-bit formats everything after the luma is 0x80 up to the end of the
                // buffer, including padding after the chroma.
                ASSERT_EQ(bytes[i], i < luma ? 0x00 : 0x80) << i;
            }
            continue;
        }
        uint64_t chromaStart = buffer->GetUOffset();
        // Chroma has half as many rows as luma, each as long in bytes, so it takes half of height
        // times byte stride.
        uint64_t chromaEnd = chromaStart + static_cast<uint64_t>(buffer->GetHeight()) * buffer->GetByteStride() / 2;
        ASSERT_LE(chromaEnd, size);
        for (uint64_t i = 0; i < size; i += 2) {
            uint16_t sample = 0;
            std::memcpy(&sample, bytes + i, sizeof(sample));
            // Unlike the 8-bit case, padding outside the chroma range is expected to be 0, not the
            // chroma value.
            ASSERT_EQ(sample, (i >= chromaStart && i < chromaEnd) ? 0x8000 : 0) << i;
        }
    }
}

TEST_F(CameraBufferTest, BlackeningAPackedBufferStaysInsideItsBytes)
{
    BufferRef source = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_NV21, USAGE_CPU, "Source");
    uint64_t total = source->GetSize();
    std::memset(Bytes(source), 0x11, total);
    // The packed buffer covers all but the source's first page, and its layout is then set by hand
    // to a picture far smaller than those bytes.
    Description description = Description::Of(source, PAGE, total - PAGE);
    description.width = 64;
    description.height = 8;
    description.stride = 64;
    description.format = FORMAT_NV21;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "Packed");
    packed->BlackenBuffer();
    const uint8_t* bytes = Bytes(source);
    for (uint64_t i = 0; i < total; ++i) {
        // The first page keeps its fill, the next 64 * 8 = 512 bytes are luma, and all that
        // remains of the packed range is chroma.
        uint8_t expected = i < PAGE ? 0x11 : (i < PAGE + 64 * 8 ? 0x00 : 0x80);
        ASSERT_EQ(bytes[i], expected) << i;
    }
}

TEST_F(CameraBufferTest, BlackeningSkipsUnsupportedFormatsAndBuffersWithoutACpuView)
{
    BufferRef rgba = Rgba(16);
    std::memset(Bytes(rgba), 0x11, rgba->GetSize());
    rgba->BlackenBuffer();
    EXPECT_TRUE(m_log.Contains("BlackenBuffer<246>: unsupported format, Format = 261"));
    // The format is refused before anything is written, so the fill survives.
    EXPECT_EQ(Bytes(rgba)[0], 0x11);

    BufferRef secure = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_NV21, USAGE_SECURE, "Secure");
    ASSERT_NE(secure, nullptr);
    // Blackening a buffer with no CPU view must stop before cache maintenance too, so the kernel
    // sync count stays the same.
    uint64_t syncs = Sim().SyncCount(secure->GetSharedFd());
    secure->BlackenBuffer();
    EXPECT_EQ(Sim().SyncCount(secure->GetSharedFd()), syncs);
}

TEST_F(CameraBufferTest, APackedBufferClosesTheDescriptorItWasGivenAnImportDoesNot)
{
    BufferRef source = Rgba(16);
    Description description = Description::Of(source, 0, source->GetSize());
    // Remembered as a number, because the check comes after the buffer that owns it is gone.
    int32_t packedFd = description.sharedFd;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "Packed");
    int32_t importedFd = ::dup(source->GetSharedFd());
    BufferRef imported = CameraBufferOperator::AllocCamBufferByFd(importedFd, PAGE, "Imported");
    ASSERT_NE(imported, nullptr);
    EXPECT_NE(imported->GetApva(), nullptr);
    packed.reset();
    imported.reset();
    EXPECT_FALSE(IsOpen(packedFd));
    EXPECT_TRUE(IsOpen(importedFd));
    // The import left this descriptor open, so the test has to close it.
    DevSim::Simulator::Close(importedFd);
}

}  // namespace
}  // namespace CambufTest
