// The graphics allocator stand-in: attribute pages and per-buffer attributes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "case_name.h"
#include "device_client.h"
#include "gralloc_host.h"
#include "gralloc_priv_itf.h"

namespace DevSimTest {
namespace {

constexpr size_t kRecordSize = 288;

// A handle record as the library builds it: 1 reserved descriptor, 57 integers.
struct HandleRecord {
    HandleRecord()
    {
        std::memset(bytes, 0, sizeof(bytes));
        // Descriptor 0 is a valid one, so zeroed memory would look like an open file; -1 marks the
        // fields as unset.
        Handle()->fd = -1;
        Handle()->format = -1;
        Handle()->reserveFds = 1;
        Handle()->reserveInts = 57;
        Handle()->reserve[0] = -1;
    }
    BufferHandle* Handle() { return reinterpret_cast<BufferHandle*>(bytes); }
    int32_t Word(size_t offset) const
    {
        int32_t value = 0;
        // Copying the bytes allows a read at any offset without alignment or aliasing trouble.
        std::memcpy(&value, bytes + offset, sizeof(value));
        return value;
    }

    // The handle is overlaid on these bytes, hence the alignment. The reserved words start at
    // offset 56, and 56 + (1 + 57) * 4 = 288.
    alignas(8) unsigned char bytes[kRecordSize];
};

class Gralloc : public ::testing::Test {
protected:
    // Resetting on both sides keeps an armed failure or a recorded call from leaking in from, or
    // out to, other tests in the process.
    void SetUp() override { GrallocHost::Reset(); }
    void TearDown() override { GrallocHost::Reset(); }
};

TEST_F(Gralloc, AllocAttrBufferPutsAOnePageMemfdInTheReservedSlot)
{
    HandleRecord record;
    ASSERT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(record.Handle()), 0);
    // Offset 56 is reserve[0], the slot the allocator fills. The Fd now owns the page.
    Fd page(record.Word(56));
    ASSERT_GE(page.Get(), 0);
    EXPECT_EQ(::lseek(page.Get(), 0, SEEK_END), 4096);
    EXPECT_TRUE(GrallocHost::IsAttrPage(page.Get()));
    EXPECT_EQ(record.Word(0), -1) << "nothing but the slot is written";
    EXPECT_EQ(record.Word(20), -1);
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), 1U);

    void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, page.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_EQ(static_cast<const char*>(map)[100], 0);
    ::munmap(map, 4096);
}

struct FailureCase {
    const char* name;
    GrallocHost::AttrFailure failure;
    bool persistent;
    int32_t firstStatus;
    int32_t secondStatus;
    bool secondGetsPage;
};

using CambufTest::operator<<;

class GrallocFailure : public Gralloc, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GrallocFailure, AllocAttrBufferFailsAsAsked)
{
    const FailureCase& c = GetParam();
    // The -5 shows up only in the status rows; the empty-slot failure reports success and leaves
    // the slot at -1.
    GrallocHost::FailAllocAttrBuffer(c.failure, -5, c.persistent);
    HandleRecord first;
    EXPECT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(first.Handle()), c.firstStatus);
    // Checked for every row, because a status of 0 alone does not prove that a page arrived.
    EXPECT_EQ(first.Word(56), -1);
    HandleRecord second;
    EXPECT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(second.Handle()), c.secondStatus);
    EXPECT_EQ(second.Word(56) >= 0, c.secondGetsPage);
    Fd page(second.Word(56));
}

// StatusOnce returns -5 and then 0 with a page, whereas StatusAlways returns -5 twice and never
// fills the slot. EmptySlotOnce returns 0 both times, and only the second call delivers a page.
const FailureCase kFailureCases[] = {
    {"StatusOnce", GrallocHost::AttrFailure::kStatus, false, -5, 0, true},
    {"StatusAlways", GrallocHost::AttrFailure::kStatus, true, -5, -5, false},
    {"EmptySlotOnce", GrallocHost::AttrFailure::kEmptySlot, false, 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, GrallocFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Gralloc, TheLastAllocAttrRecordIsKeptAsItCameIn)
{
    EXPECT_TRUE(GrallocHost::LastAllocAttrRecord().empty());
    HandleRecord record;
    // A recognisable value in an ordinary field, looked up below at offset 4 of the copy.
    record.Handle()->width = 0x1234;
    ASSERT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(record.Handle()), 0);
    Fd page(record.Word(56));
    std::vector<unsigned char> received = GrallocHost::LastAllocAttrRecord();
    ASSERT_EQ(received.size(), kRecordSize) << "the header and the 58 words it announces";
    int32_t width = 0;
    int32_t slot = 0;
    std::memcpy(&width, received.data() + 4, sizeof(width));
    std::memcpy(&slot, received.data() + 56, sizeof(slot));
    EXPECT_EQ(width, 0x1234);
    // The caller's own record already holds the page here, so -1 proves that the copy was taken on
    // entry and is not a view of the caller's memory.
    EXPECT_EQ(slot, -1) << "before the allocator filled the slot";

    GrallocHost::Reset();
    EXPECT_TRUE(GrallocHost::LastAllocAttrRecord().empty());
}

TEST_F(Gralloc, AttributesBelongToTheAttributeDescriptorTheHandleCarries)
{
    HandleRecord firstPage;
    HandleRecord secondPage;
    ASSERT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(firstPage.Handle()), 0);
    ASSERT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(secondPage.Handle()), 0);
    Fd first(firstPage.Handle()->reserve[0]);
    Fd second(secondPage.Handle()->reserve[0]);

    HandleRecord writer;
    // The record only borrows the descriptor; the Fd stays its owner.
    writer.Handle()->reserve[0] = first.Get();
    int value = 7;
    ASSERT_EQ(gralloc::GrallocPrivItf::AttrBufferWrite(writer.Handle(), 3, &value), 0);

    // A duplicate has another number but refers to the same file, so finding the value through it
    // shows that attributes follow the page and not the descriptor number.
    Fd duplicate(::dup(first.Get()));
    HandleRecord otherHandleOfTheBuffer;
    otherHandleOfTheBuffer.Handle()->reserve[0] = duplicate.Get();
    int read = 0;
    EXPECT_EQ(gralloc::GrallocPrivItf::AttrBufferRead(otherHandleOfTheBuffer.Handle(), 3, &read), 0);
    EXPECT_EQ(read, 7);
    read = 0;
    EXPECT_TRUE(GrallocHost::ReadAttr(first.Get(), 3, &read));
    EXPECT_EQ(read, 7);

    HandleRecord otherBuffer;
    otherBuffer.Handle()->reserve[0] = second.Get();
    // Loaded with a value nobody wrote, so that a failed read touching the output would be
    // noticed.
    read = 42;
    EXPECT_NE(gralloc::GrallocPrivItf::AttrBufferRead(otherBuffer.Handle(), 3, &read), 0);
    EXPECT_EQ(read, 42) << "a failed read leaves the value";
    read = 42;
    // The page is the right one, but key 4 was never written, which must fail just like a foreign
    // page.
    EXPECT_NE(gralloc::GrallocPrivItf::AttrBufferRead(writer.Handle(), 4, &read), 0);
    EXPECT_EQ(read, 42);

    HandleRecord noPage;
    EXPECT_NE(gralloc::GrallocPrivItf::AttrBufferWrite(noPage.Handle(), 3, &value), 0);
    EXPECT_NE(gralloc::GrallocPrivItf::AttrBufferRead(noPage.Handle(), 3, &read), 0);
}

// Calls that fail every fstat, to see that the stand-in's calls reach its seam.
int FailFstat(int, struct stat*)
{
    // Sets errno as a real failing fstat does, since callers may look at it.
    errno = EIO;
    return -1;
}

TEST_F(Gralloc, ItsDescriptorCallsGoThroughTheSeam)
{
    Fd file(::memfd_create("plain", MFD_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    HandleRecord record;
    record.Handle()->reserve[0] = file.Get();
    int value = 7;

    const GrallocHost::DescriptorCalls failing{FailFstat, nullptr};
    GrallocHost::InstallDescriptorCalls(&failing);
    int32_t written = gralloc::GrallocPrivItf::AttrBufferWrite(record.Handle(), 3, &value);
    // The real calls are put back before anything is checked, so a failing expectation cannot
    // leave the replacement, a local object, installed.
    GrallocHost::InstallDescriptorCalls(nullptr);

    EXPECT_NE(written, 0) << "the seam's fstat was not used";
    // The same write on the same file now succeeds, so the failure above came from the replaced
    // fstat and not from the file being a plain memfd.
    EXPECT_EQ(gralloc::GrallocPrivItf::AttrBufferWrite(record.Handle(), 3, &value), 0);
}

}  // namespace
}  // namespace DevSimTest
