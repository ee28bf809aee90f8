// Per-buffer graphics attributes: the compression mode in the graphics
// allocator's store and the colour range in the attribute page, for buffers
// with a page of their own (own allocations and packed buffers); buffers on
// the process-wide page get none.
#include <cstring>

#include <gtest/gtest.h>

#include "front_door_fixture.h"
#include "adapter/handle_record.h"
#include "ashmem_attr_operator.h"
#include "gralloc_host.h"
#include "gralloc_priv_itf.h"

namespace CambufTest {
namespace {

using HalCamera::AshmemAttrOperator;
using HalCamera::CameraBufferOperator;

// Bit 14 (0x4000) of the usage. IsQuzoContent and UpdateAshmemAttr act only on buffers that have
// it, while SetFbcType writes without it too.
constexpr uint64_t USAGE_COMPRESSED_LAYOUT = 1ULL << 14;
// Store key of the compression mode: SetFbcType puts 0 there for no compression and 6 for any
// other type.
constexpr unsigned int KEY_QUZO_MODE = 2049;
// Store key that SetFbcType writes together with the mode: 1 for no compression, 2 otherwise.
// UpdateAshmemAttr does not copy it.
constexpr unsigned int KEY_COMPRESSION = 11;
// Byte offset of the 32-bit colour range in the attribute page, so the word fills bytes 572 to
// 575.
constexpr size_t RANGE_OFFSET = 572;

class AttributeOperatorTest : public FrontDoorTest {
protected:
    // The fixture object, and m_sources with it, is destroyed only after TearDown returns. Without
    // the clear, the source buffers would still be alive while the base fixture tears down.
    void TearDown() override
    {
        m_sources.clear();
        FrontDoorTest::TearDown();
    }

    // A packed buffer over a copy of a fresh allocation, with an attribute page of its own.
    BufferRef OwnPageBuffer(uint64_t usage, uint32_t format = FORMAT_RGBA_8888)
    {
        // Keeping the source in m_sources lets it outlive this function, so the memory under the
        // returned buffer stays allocated for the whole test.
        m_sources.push_back(Rgba(64));
        Description description = Description::Of(m_sources.back(), 0, m_sources.back()->GetSize());
        description.usage = usage;
        description.format = format;
        description.width = 64;
        description.height = 16;
        description.stride = 64;
        // The page given here is what makes the buffer markable. On the process-wide page,
        // SetFbcType and SetRangeAspect would refuse any value but the default.
        description.shareAttrFd = NewAttrPage();
        return CameraBufferOperator::PackCamBuffer(description, "OwnPage");
    }

    static bool Stored(const BufferRef& buffer, unsigned int key, int* value)
    {
        return GrallocHost::ReadAttr(buffer->GetShareAttrFd(), key, value);
    }

    static uint32_t RangeWord(const BufferRef& buffer)
    {
        uint32_t word = 0;
        // The cast to bytes makes RANGE_OFFSET count bytes, and memcpy reads the word without
        // alignment or aliasing assumptions. The buffer's attribute page must be mapped.
        std::memcpy(&word, static_cast<const uint8_t*>(buffer->GetAshmemAttrAddr()) + RANGE_OFFSET, sizeof(word));
        return word;
    }

    std::vector<BufferRef> m_sources;
};

// The type is the input; quzoMode and compression are the values expected under the two store
// keys.
struct FbcCase {
    const char* name;
    uint32_t type;
    int quzoMode;
    int compression;
};

class FbcTypeTest : public AttributeOperatorTest, public ::testing::WithParamInterface<FbcCase> {};

TEST_P(FbcTypeTest, WritesTheModeAndTheCompressionKeys)
{
    // The compressed-layout bit is left out on purpose: both keys must be written without it.
    BufferRef buffer = OwnPageBuffer(USAGE_CPU);
    AshmemAttrOperator::SetFbcType(buffer, static_cast<AshmemAttrOperator::FbcType>(GetParam().type));
    // No row expects -1, so a read that left the value alone would fail the comparison.
    int value = -1;
    ASSERT_TRUE(Stored(buffer, KEY_QUZO_MODE, &value));
    EXPECT_EQ(value, GetParam().quzoMode);
    ASSERT_TRUE(Stored(buffer, KEY_COMPRESSION, &value));
    EXPECT_EQ(value, GetParam().compression);
    EXPECT_EQ(MonitorRecords().handles, 1u) << "written through the buffer's graphics handle";
}

// Type 0 gives mode 0 and compression 1. Types 1 and 5 both give 6 and 2, which shows that the
// choice is between none and everything else, not a match on 1.
INSTANTIATE_TEST_SUITE_P(Types, FbcTypeTest,
                         ::testing::Values(FbcCase{"none", 0, 0, 1}, FbcCase{"one", 1, 6, 2},
                                           FbcCase{"anyOther", 5, 6, 2}),
                         [](const ::testing::TestParamInfo<FbcCase>& info) { return info.param.name; });

TEST_F(AttributeOperatorTest, QuzoContentNeedsTheCompressedLayoutUsageAndTheStoredMode)
{
    BufferRef layout = OwnPageBuffer(USAGE_CPU | USAGE_COMPRESSED_LAYOUT);
    // The usage bit is set but no mode is stored yet, so the bit alone is not enough.
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(layout));
    AshmemAttrOperator::SetFbcType(layout, static_cast<AshmemAttrOperator::FbcType>(1));
    EXPECT_TRUE(AshmemAttrOperator::IsQuzoContent(layout));
    // This stores mode 0 over the 6, and the answer goes back to false although the key still
    // exists.
    AshmemAttrOperator::SetFbcType(layout, AshmemAttrOperator::FBC_TYPE_NONE);
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(layout));

    // Without the usage bit nothing is asked, even with the mode stored.
    BufferRef plain = OwnPageBuffer(USAGE_CPU);
    HalCamera::HandleRecord record;
    // The allocator finds the buffer by the descriptor in the first reserved slot. The test writes
    // through its own record because SetFbcType would make a graphics handle for the buffer and
    // spoil the count below.
    record.Handle()->reserve[0] = plain->GetShareAttrFd();
    int compressed = 6;
    ASSERT_EQ(gralloc::GrallocPrivItf::AttrBufferWrite(record.Handle(), KEY_QUZO_MODE, &compressed), 0);
    // The layout buffer's handle is already counted, so the check compares with this number and
    // not with 0.
    size_t handles = MonitorRecords().handles;
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(plain));
    EXPECT_EQ(MonitorRecords().handles, handles) << "no graphics handle made";
}

TEST_F(AttributeOperatorTest, UpdateCopiesTheModeBetweenCompressedLayoutsOnly)
{
    BufferRef source = OwnPageBuffer(USAGE_CPU | USAGE_COMPRESSED_LAYOUT);
    AshmemAttrOperator::SetFbcType(source, static_cast<AshmemAttrOperator::FbcType>(1));
    BufferRef target = OwnPageBuffer(USAGE_CPU | USAGE_COMPRESSED_LAYOUT);
    // The destination comes first, the source second.
    AshmemAttrOperator::UpdateAshmemAttr(target, source);
    int value = 0;
    ASSERT_TRUE(Stored(target, KEY_QUZO_MODE, &value));
    EXPECT_EQ(value, 6);
    // The source does hold compression 2 from SetFbcType, so its absence here shows that the key
    // was skipped.
    EXPECT_FALSE(Stored(target, KEY_COMPRESSION, &value)) << "only the mode is copied";

    BufferRef plain = OwnPageBuffer(USAGE_CPU);
    m_log.Clear();
    // The buffer without the usage bit is tried as destination, then as source. Either way the
    // copy is skipped, and without a log line.
    AshmemAttrOperator::UpdateAshmemAttr(plain, source);
    AshmemAttrOperator::UpdateAshmemAttr(target, plain);
    EXPECT_FALSE(Stored(plain, KEY_QUZO_MODE, &value));
    EXPECT_EQ(m_log.Count("Ashmemattroperatorohos"), 0u);
}

TEST_F(AttributeOperatorTest, TheColourRangeIsAWordOfTheBuffersPage)
{
    BufferRef buffer = OwnPageBuffer(USAGE_CPU);
    AshmemAttrOperator::SetRangeAspect(buffer, AshmemAttrOperator::RANGE_ASPECT_1);
    EXPECT_EQ(RangeWord(buffer), 1u);
    // The word is 1 beforehand, so both a written 2 and a reset to 0 would show.
    AshmemAttrOperator::SetRangeAspect(buffer, static_cast<AshmemAttrOperator::RangeAspect>(2));
    EXPECT_EQ(RangeWord(buffer), 1u) << "other values write nothing";
    // Going from 1 back to 0 proves that 0 is really written; on a fresh page it could not be told
    // from no write at all.
    AshmemAttrOperator::SetRangeAspect(buffer, AshmemAttrOperator::RANGE_ASPECT_0);
    EXPECT_EQ(RangeWord(buffer), 0u);
}

TEST_F(AttributeOperatorTest, OwnAllocationsAreMarkedEachOnItsOwn)
{
    BufferRef first = Rgba(64, USAGE_CPU | USAGE_COMPRESSED_LAYOUT, "First");
    BufferRef second = Rgba(64, USAGE_CPU | USAGE_COMPRESSED_LAYOUT, "Second");

    AshmemAttrOperator::SetFbcType(first, static_cast<AshmemAttrOperator::FbcType>(1));
    AshmemAttrOperator::SetRangeAspect(first, AshmemAttrOperator::RANGE_ASPECT_1);
    EXPECT_TRUE(AshmemAttrOperator::IsQuzoContent(first));
    EXPECT_EQ(RangeWord(first), 1u);
    // The second buffer was not touched yet; if the two shared a page, the marks on the first
    // would show here.
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(second));
    EXPECT_EQ(RangeWord(second), 0u);

    AshmemAttrOperator::UpdateAshmemAttr(second, first);
    EXPECT_TRUE(AshmemAttrOperator::IsQuzoContent(second));
    EXPECT_FALSE(m_log.Contains("refused"));
}

// A split or clone has no attributes of its own: marking it would mark every
// other buffer on the process-wide page. The default is there already.
TEST_F(AttributeOperatorTest, BuffersOnTheProcessWidePageAreNotMarked)
{
    BufferRef own = Rgba(64, USAGE_CPU | USAGE_COMPRESSED_LAYOUT, "Own");
    BufferRef first = CameraBufferOperator::CloneCamBuffer(own, "First");
    BufferRef second = CameraBufferOperator::CloneCamBuffer(own, "Second");
    // The rest of the test depends on this: equal descriptors mean that both clones sit on one
    // page, so a write through the first would be visible through the second.
    ASSERT_EQ(first->GetShareAttrFd(), second->GetShareAttrFd());

    // None and range 0 are what the shared page already says, so they are accepted silently. Only
    // values that would change it are refused and logged.
    AshmemAttrOperator::SetFbcType(first, AshmemAttrOperator::FBC_TYPE_NONE);
    AshmemAttrOperator::SetRangeAspect(first, AshmemAttrOperator::RANGE_ASPECT_0);
    EXPECT_FALSE(m_log.Contains("refused"));
    EXPECT_EQ(MonitorRecords().handles, 0u) << "nothing to write, no handle made";

    AshmemAttrOperator::SetFbcType(first, static_cast<AshmemAttrOperator::FbcType>(1));
    EXPECT_TRUE(m_log.Contains("compression type refused: the buffer shares the process-wide attribute page"));
    AshmemAttrOperator::SetRangeAspect(first, AshmemAttrOperator::RANGE_ASPECT_1);
    EXPECT_TRUE(m_log.Contains("colour range refused"));
    // The second clone is checked, not the first, because harm to the other users of the page is
    // what the refusal prevents.
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(second));
    EXPECT_EQ(RangeWord(second), 0u);

    // The source must hold mode 6, so that there is something to copy and the refusal comes from
    // the destination's page.
    BufferRef marked = OwnPageBuffer(USAGE_CPU | USAGE_COMPRESSED_LAYOUT);
    AshmemAttrOperator::SetFbcType(marked, static_cast<AshmemAttrOperator::FbcType>(1));
    m_log.Clear();
    AshmemAttrOperator::UpdateAshmemAttr(first, marked);
    EXPECT_TRUE(m_log.Contains("compression mode refused"));
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(second));
}

TEST_F(AttributeOperatorTest, BlackenedBuffersAreMarkedUncompressed)
{
    BufferRef own = OwnPageBuffer(USAGE_CPU | USAGE_COMPRESSED_LAYOUT, FORMAT_NV21);
    // Stores 6 and 2 first, so that the 0 and 1 left by blackening are a visible change.
    AshmemAttrOperator::SetFbcType(own, static_cast<AshmemAttrOperator::FbcType>(1));
    own->BlackenBuffer();
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(own));
    int value = 0;
    ASSERT_TRUE(Stored(own, KEY_COMPRESSION, &value));
    EXPECT_EQ(value, 1);

    // A buffer that never had attributes has none to unmark: blackening makes
    // it no page and no handle.
    BufferRef fresh = CameraBufferOperator::AllocCamBuffer(64, 16, FORMAT_NV21, USAGE_CPU, "Fresh");
    uint32_t pagesBefore = GrallocHost::AllocAttrBufferCount();
    m_log.Clear();
    fresh->BlackenBuffer();
    // In NV21 the luma plane comes first and the chroma last. Black is luma 0x00 and chroma 0x80,
    // so the two end bytes show that both planes were filled.
    EXPECT_EQ(Bytes(fresh)[0], 0x00);
    EXPECT_EQ(Bytes(fresh)[fresh->GetSize() - 1], 0x80);
    EXPECT_FALSE(m_log.Contains("refused"));
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), pagesBefore);
    EXPECT_EQ(MonitorRecords().handles, 1u) << "only the marked buffer's handle";
}

TEST_F(AttributeOperatorTest, NoBufferChangesNothing)
{
    // Each call must return after its guard has logged. The number in angle brackets is part of
    // the expected text, so a change to it in the library's message fails the test.
    AshmemAttrOperator::SetFbcType(nullptr, AshmemAttrOperator::FBC_TYPE_NONE);
    EXPECT_TRUE(m_log.Contains("SetFbcType<18>: buf == nullptr is true!"));
    AshmemAttrOperator::SetRangeAspect(nullptr, AshmemAttrOperator::RANGE_ASPECT_0);
    EXPECT_TRUE(m_log.Contains("SetRangeAspect<38>: buf == nullptr is true!"));
    AshmemAttrOperator::UpdateAshmemAttr(nullptr, nullptr);
    EXPECT_TRUE(
        m_log.Contains("UpdateAshmemAttr<53>: dstCameraBuffer == nullptr || srcCameraBuffer == nullptr is true!"));
    EXPECT_FALSE(AshmemAttrOperator::IsQuzoContent(nullptr));
    EXPECT_TRUE(m_log.Contains("IsQuzoContent<71>: camBuffer == nullptr is true, return false!"));
}

}  // namespace
}  // namespace CambufTest
