// The DMA-buf heap and DMA-buf rules, stated once and run on the simulator
// and, where the host has a DMA-buf heap, on the real kernel.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "device_client.h"

namespace DevSimTest {
namespace {

// Buffer lengths are rounded up to this size, so the tables below write expected lengths, offsets
// and limits as multiples of it.
constexpr uint64_t kPage = 4096;

// Every case here starts from an open system heap, simulated or real.
template <typename Case>
class HeapBackendTest : public BackendTest<Case> {
protected:
    // A skip or a failed ASSERT in SetUp makes googletest leave out the test body. The bodies
    // therefore use m_heap.fd without checking it again.
    void SetUp() override
    {
        std::string path = SystemHeapPath(this->GetBackend());
        if (path.empty()) {
            GTEST_SKIP() << SkipMessage(RealSkip::kNoHeap);
        }
        this->Install();
        m_heap = OpenNode(path);
        ASSERT_EQ(m_heap.err, 0);
    }

    // Stays open for the whole case; the bodies allocate from it, and some send requests to the
    // node itself.
    Outcome m_heap;
};

struct AllocCase {
    const char* name;
    uint64_t len;
    // Sent as the record's fd member, which is an output of the request and has to be zero on the
    // way in. The row that sends 7 expects EINVAL.
    uint32_t fdField;
    uint32_t fdFlags;
    uint64_t heapFlags;
    int err;                    // 0: succeeds
    uint64_t allocated;         // length of the buffer on success
    const char* simulatedOnly;  // why the upstream kernel does not share the rule; null when it does
};

using CambufTest::operator<<;

// Lengths round up to whole pages: 4097 bytes become 8192. UINT64_MAX - 10 plus 4095 wraps to
// 4084, which rounds down to 0, so that row is refused like a zero length instead of yielding a
// tiny buffer. One undefined heap flag refuses the whole request, even beside a flag that is
// accepted alone.
const AllocCase kAllocCases[] = {
    {"OneByteIsOnePage", 1, 0, O_RDWR | O_CLOEXEC, 0, 0, kPage, nullptr},
    {"ExactPage", kPage, 0, O_RDWR | O_CLOEXEC, 0, 0, kPage, nullptr},
    {"PagePlusOne", kPage + 1, 0, O_RDWR | O_CLOEXEC, 0, 0, 2 * kPage, nullptr},
    {"ReadOnly", 3 * kPage, 0, O_RDONLY | O_CLOEXEC, 0, 0, 3 * kPage, nullptr},
    {"WithoutCloexec", kPage, 0, O_RDWR, 0, 0, kPage, nullptr},
    {"ZeroLength", 0, 0, O_RDWR | O_CLOEXEC, 0, EINVAL, 0, nullptr},
    {"LengthWrapsWhenRounded", UINT64_MAX - 10, 0, O_RDWR | O_CLOEXEC, 0, EINVAL, 0, nullptr},
    {"LargerThanMemory", 1ULL << 50, 0, O_RDWR | O_CLOEXEC, 0, ENOMEM, 0,
     "the kernel's OOM killer ends the process before the allocation fails"},
    {"FdFieldSet", kPage, 7, O_RDWR | O_CLOEXEC, 0, EINVAL, 0, nullptr},
    {"NonblockFlag", kPage, 0, O_RDWR | O_CLOEXEC | O_NONBLOCK, 0, EINVAL, 0, nullptr},
    {"AppendFlag", kPage, 0, O_RDWR | O_APPEND, 0, EINVAL, 0, nullptr},
    {"VendorHeapFlags", kPage, 0, O_RDWR | O_CLOEXEC, 0x8 | 0x1 | 0x10 | 0xB000 | 0x100000, 0, kPage,
     "vendor heap flags: the upstream system heap takes none"},
    {"UndefinedHeapFlag", kPage, 0, O_RDWR | O_CLOEXEC, 0x2, EINVAL, 0, nullptr},
    {"HighHeapFlag", kPage, 0, O_RDWR | O_CLOEXEC, 1ULL << 40, EINVAL, 0, nullptr},
    {"VendorFlagBesideUndefinedOne", kPage, 0, O_RDWR | O_CLOEXEC, 0x1 | 0x4, EINVAL, 0, nullptr},
};

class HeapAllocContract : public HeapBackendTest<AllocCase> {};

// The error is settled first. A successful buffer is then examined through its descriptor alone,
// which works on either backend, and last against the simulator's own records where there is a
// simulator.
TEST_P(HeapAllocContract, FollowsKernelRule)
{
    const AllocCase& c = GetCase();
    // Only the real backend skips such a row; the simulated twin still checks it.
    if (c.simulatedOnly != nullptr && GetBackend() == Backend::kReal) {
        GTEST_SKIP() << SkipMessage(RealSkip::kSimulatorOnly) << " " << c.simulatedOnly;
    }

    Outcome buffer = Allocate(m_heap.fd.Get(), c.len, c.fdField, c.fdFlags, c.heapFlags);
    ASSERT_EQ(buffer.err, c.err);
    if (c.err != 0) {
        // A refusal must not hand out a descriptor along with its error.
        EXPECT_LT(buffer.fd.Get(), 0);
        return;
    }
    int fd = buffer.fd.Get();
    ASSERT_GE(fd, 0);
    // Seeking to the end reports the buffer's length, so this shows the rounding: a request for 1
    // byte must answer 4096.
    EXPECT_EQ(Osa::Lseek(fd, 0, SEEK_END), static_cast<off_t>(c.allocated));
    // O_RDONLY is zero and cannot be tested as a bit, so the whole access mode is masked out and
    // compared.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, static_cast<int>(c.fdFlags & O_ACCMODE));
    // Close-on-exec belongs to the descriptor and not to the open file, so it is read with
    // F_GETFD. The two constants are different bits, hence the comparison of truth values.
    EXPECT_EQ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, (c.fdFlags & O_CLOEXEC) != 0);
    // A DMA-buf never changes its length.
    EXPECT_NE(::ftruncate(fd, static_cast<off_t>(2 * c.allocated)), 0);
    // Read again because a failing ftruncate alone would not prove that the length stayed as it
    // was.
    EXPECT_EQ(Osa::Lseek(fd, 0, SEEK_END), static_cast<off_t>(c.allocated));

    // Read access only, so that the row with an O_RDONLY descriptor can be mapped too. The mapping
    // is shared because a private one of more than one page is refused, as the mmap table shows.
    void* map = Osa::Mmap(nullptr, c.allocated, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::vector<unsigned char> zeros(c.allocated, 0);
    EXPECT_EQ(std::memcmp(map, zeros.data(), zeros.size()), 0) << "fresh buffers are zero-filled";
    EXPECT_EQ(Osa::Munmap(map, c.allocated), 0);

    // Sim() is null on the real kernel, which offers no such records. The buffer is still held
    // here, and it is the one allocation this case made, so exactly one entry is expected.
    if (Sim() != nullptr) {
        std::vector<DevSim::HeapAllocation> allocations = Sim()->Allocations();
        ASSERT_EQ(allocations.size(), 1U);
        EXPECT_EQ(allocations[0].heap, "system_heap");
        // The record holds the rounded length, while both flag words must be kept exactly as the
        // caller sent them.
        EXPECT_EQ(allocations[0].length, c.allocated);
        EXPECT_EQ(allocations[0].heapFlags, c.heapFlags);
        EXPECT_EQ(allocations[0].fdFlags, c.fdFlags);
        // Ties the record to this very buffer; equal length and flags alone could belong to
        // another one.
        EXPECT_EQ(allocations[0].buffer, DevSim::IdOf(fd));
    }
}

// Combine pairs each row with both backends, so 15 rows give 30 cases. A new row is run on both
// without further code.
INSTANTIATE_TEST_SUITE_P(Table, HeapAllocContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kAllocCases)),
                         BackendCaseName<AllocCase>);

// fstat answers with the kernel's inodes: the heap node is a character
// device, a DMA-buf's inode has no file type and the buffer's length.
struct FileTypeCase {
    const char* name;
    bool ofBuffer;  // else of the heap node
    // Compared with the S_IFMT bits of st_mode alone; 0 means that none of the file type bits is
    // set.
    mode_t type;
    off_t size;
};

const FileTypeCase kFileTypeCases[] = {
    {"HeapNodeIsACharacterDevice", false, S_IFCHR, 0},
    {"BufferHasNoFileType", true, 0, 2 * kPage},
};

class FileTypeContract : public HeapBackendTest<FileTypeCase> {};

TEST_P(FileTypeContract, FollowsKernelRule)
{
    const FileTypeCase& c = GetCase();
    // Allocated for the heap node's row as well, which keeps one body for both rows. Two pages
    // make the expected size 8192, distinct from the node's 0.
    Outcome buffer = Allocate(m_heap.fd.Get(), 2 * kPage);
    ASSERT_EQ(buffer.err, 0);
    struct stat st {};
    ASSERT_EQ(Osa::Fstat(c.ofBuffer ? buffer.fd.Get() : m_heap.fd.Get(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(st.st_size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Table, FileTypeContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kFileTypeCases)),
                         BackendCaseName<FileTypeCase>);

struct MmapCase {
    const char* name;
    uint64_t bufferLen;
    uint64_t length;
    off_t offset;
    int prot;
    // Rows give the access mode only; the test adds O_CLOEXEC.
    uint32_t fdFlags;
    int err;
    // The default lets rows about shared mappings leave the field out; the private rows name
    // MAP_PRIVATE.
    int share = MAP_SHARED;
};

// The limit counts whole pages from the offset. With a buffer of 16384 bytes, a length of 16284
// still ends in the fourth page and passes, 16385 needs a fifth and fails, and four pages at an
// offset of one page also end in a fifth. Private mappings pass for a single page, at the tail
// too, but fail for two pages or more, even when read-only.
const MmapCase kMmapCases[] = {
    {"WholeBuffer", 4 * kPage, 4 * kPage, 0, PROT_READ | PROT_WRITE, O_RDWR, 0},
    {"PartialLastPage", 4 * kPage, 4 * kPage - 100, 0, PROT_READ | PROT_WRITE, O_RDWR, 0},
    {"TailAtOffset", 4 * kPage, kPage, static_cast<off_t>(3 * kPage), PROT_READ, O_RDWR, 0},
    {"OnePageBeyond", 4 * kPage, 5 * kPage, 0, PROT_READ | PROT_WRITE, O_RDWR, EINVAL},
    {"OneByteBeyond", 4 * kPage, 4 * kPage + 1, 0, PROT_READ, O_RDWR, EINVAL},
    {"OffsetPushesBeyond", 4 * kPage, 4 * kPage, static_cast<off_t>(kPage), PROT_READ, O_RDWR, EINVAL},
    {"OffsetAtEnd", 4 * kPage, kPage, static_cast<off_t>(4 * kPage), PROT_READ, O_RDWR, EINVAL},
    {"UnalignedOffset", 4 * kPage, kPage, 100, PROT_READ, O_RDWR, EINVAL},
    {"ZeroLength", 4 * kPage, 0, 0, PROT_READ, O_RDWR, EINVAL},
    {"WriteOnReadOnlyBuffer", 4 * kPage, 4 * kPage, 0, PROT_READ | PROT_WRITE, O_RDONLY, EACCES},
    {"PrivateOnePage", 4 * kPage, kPage, 0, PROT_READ | PROT_WRITE, O_RDWR, 0, MAP_PRIVATE},
    {"PrivateTailPage", 4 * kPage, kPage, static_cast<off_t>(3 * kPage), PROT_READ, O_RDWR, 0, MAP_PRIVATE},
    {"PrivateTwoPages", 4 * kPage, 2 * kPage, 0, PROT_READ | PROT_WRITE, O_RDWR, EINVAL, MAP_PRIVATE},
    {"PrivateWholeBuffer", 4 * kPage, 4 * kPage, 0, PROT_READ, O_RDWR, EINVAL, MAP_PRIVATE},
};

class DmaBufMmapContract : public HeapBackendTest<MmapCase> {};

TEST_P(DmaBufMmapContract, FollowsKernelRule)
{
    const MmapCase& c = GetCase();
    Outcome buffer = Allocate(m_heap.fd.Get(), c.bufferLen, 0, c.fdFlags | O_CLOEXEC, 0);
    ASSERT_EQ(buffer.err, 0);

    void* map = Osa::Mmap(nullptr, c.length, c.prot, c.share, buffer.fd.Get(), c.offset);
    // A refused row ends here, since there is no mapping to touch or unmap.
    if (c.err != 0) {
        EXPECT_EQ(map, MAP_FAILED);
        EXPECT_EQ(errno, c.err);
        return;
    }
    ASSERT_NE(map, MAP_FAILED);
    // Every mapped page is backed: touching the last byte must not fault.
    volatile unsigned char* bytes = static_cast<unsigned char*>(map);
    // For the length of 16284 this reads byte 16283, in the last and only partly requested page.
    // Zero is expected because nothing has written to the fresh buffer.
    EXPECT_EQ(bytes[c.length - 1], 0);
    EXPECT_EQ(Osa::Munmap(map, c.length), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DmaBufMmapContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kMmapCases)),
                         BackendCaseName<MmapCase>);

struct SyncCase {
    const char* name;
    uint64_t flags;
    int err;
};

// DMA_BUF_SYNC_START is zero, so a request is a start whenever the END bit is absent, and flags of
// 0 are a start without a direction. The high bit row needs all 64 bits checked: cut to 32 bits,
// its flags would look like a valid write start.
const SyncCase kSyncCases[] = {
    {"ReadStart", DMA_BUF_SYNC_READ | DMA_BUF_SYNC_START, 0},
    {"WriteEnd", DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END, 0},
    {"ReadWriteStart", DMA_BUF_SYNC_RW, 0},
    {"ReadWriteEnd", DMA_BUF_SYNC_RW | DMA_BUF_SYNC_END, 0},
    {"NoDirection", 0, EINVAL},
    {"EndWithoutDirection", DMA_BUF_SYNC_END, EINVAL},
    {"UnknownBit", DMA_BUF_SYNC_READ | 0x8, EINVAL},
    {"HighBit", DMA_BUF_SYNC_WRITE | (1ULL << 40), EINVAL},
};

class DmaBufSyncContract : public HeapBackendTest<SyncCase> {};

TEST_P(DmaBufSyncContract, FollowsKernelRule)
{
    const SyncCase& c = GetCase();
    Outcome buffer = Allocate(m_heap.fd.Get(), kPage);
    ASSERT_EQ(buffer.err, 0);

    EXPECT_EQ(BufSync(buffer.fd.Get(), c.flags), c.err);
    if (Sim() != nullptr) {
        // A refused request must leave no trace: the count stays 0 and the last flags stay 0. An
        // accepted one is counted once, with its flags unchanged.
        EXPECT_EQ(Sim()->SyncCount(buffer.fd.Get()), c.err == 0 ? 1U : 0U);
        EXPECT_EQ(Sim()->LastSyncFlags(buffer.fd.Get()), c.err == 0 ? c.flags : 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DmaBufSyncContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kSyncCases)),
                         BackendCaseName<SyncCase>);

// The vendor flags are the camera heaps' own; the other heaps take none.
TEST(HeapFlags, EachHeapAcceptsOnlyTheFlagsItDeclares)
{
    struct Case {
        const char* heap;
        uint64_t heapFlags;
        int err;
    };
    // The same flag can pass on one heap and fail on another: 0x1 is accepted by system_heap and
    // refused by carveout_heap. The carveout_heap row with flags 0 shows that the heap itself
    // works, so its EINVAL comes from the flag.
    const Case cases[] = {
        {"system_heap", 0x1, 0},   {"sec_heap", 0x8, 0},       {"misc_heap", 0x10, 0},
        {"ispnn_heap", 0xB000, 0}, {"iris_heap", 0x100000, 0}, {"carveout_heap", 0x1, EINVAL},
        {"tui_heap", 0x8, EINVAL}, {"carveout_heap", 0, 0},    {"system_heap", 0x200000, EINVAL},
    };
    // This test uses no backend fixture, so it runs on the simulator only. One simulator serves
    // all rows and outlives the descriptors opened in the loop.
    DevSim::Simulator sim;
    for (const Case& c : cases) {
        Outcome heap = OpenNode(DevSim::HeapNodePath(c.heap));
        ASSERT_EQ(heap.err, 0) << c.heap;
        EXPECT_EQ(Allocate(heap.fd.Get(), kPage, 0, O_RDWR | O_CLOEXEC, c.heapFlags).err, c.err)
            << c.heap << " flags " << std::hex << c.heapFlags;
    }
}

// The allocation request in the record sizes the heap ioctl adapts: it reads
// what the caller sends, zero-fills the rest and writes back what the caller
// takes, no byte more, and nothing when it refuses.
struct RecordFormCase {
    const char* name;
    // The _IOC direction bits, seen from the caller: _IOC_WRITE sends the record in, _IOC_READ
    // takes it back.
    unsigned int direction;
    size_t size;  // record bytes the request number encodes
    int err;
};

// The standard record has 24 bytes. The 16-byte form ends just before heap_flags, and the 40-byte
// form carries 16 bytes more than the kernel knows. Without _IOC_WRITE nothing is read from the
// caller, so the length counts as zero and the request fails like a zero length.
const RecordFormCase kRecordFormCases[] = {
    {"WithoutHeapFlags", _IOC_READ | _IOC_WRITE, 16, 0},
    {"StandardRecord", _IOC_READ | _IOC_WRITE, sizeof(dma_heap_allocation_data), 0},
    {"LongerRecord", _IOC_READ | _IOC_WRITE, 40, 0},
    {"ReadOnlyRequestSendsNoLength", _IOC_READ, sizeof(dma_heap_allocation_data), EINVAL},
};

class HeapRecordFormContract : public HeapBackendTest<RecordFormCase> {};

TEST_P(HeapRecordFormContract, IsAdaptedAsTheKernelDoes)
{
    const RecordFormCase& c = GetCase();
    // A nonzero pattern, so that stray zero-filling shows up as well as stray data.
    constexpr unsigned char kGuard = 0xAB;
    // Longer than the longest record of 40 bytes, which leaves guard bytes behind it in each row.
    unsigned char bytes[64];
    std::memset(bytes, kGuard, sizeof(bytes));
    dma_heap_allocation_data standard{};
    standard.len = kPage;
    standard.fd_flags = O_RDWR | O_CLOEXEC;
    // For the 16-byte form only len, fd and fd_flags are copied, and the guard pattern stays where
    // heap_flags would be. Reading past the encoded size would pick up undefined heap flags and
    // refuse the request.
    std::memcpy(bytes, &standard, std::min(c.size, sizeof(standard)));
    // The request number is built by hand because the ready-made constant encodes only the
    // standard size and direction.
    unsigned long request = _IOC(c.direction, DMA_HEAP_IOC_MAGIC, 0, c.size);

    int result = Osa::Ioctl(m_heap.fd.Get(), request, bytes);
    // errno has a meaning only after a failure, so success is mapped to 0 before comparing.
    ASSERT_EQ(result < 0 ? errno : 0, c.err);
    dma_heap_allocation_data back{};
    std::memcpy(&back, bytes, sizeof(back));
    if (c.err != 0) {
        EXPECT_EQ(back.len, kPage) << "a refused request writes nothing back";
        return;
    }
    Fd buffer(static_cast<int>(back.fd));
    // The record was sent with fd 0, so a value above 0 also proves that the new descriptor was
    // written back.
    ASSERT_GT(buffer.Get(), 0);
    EXPECT_EQ(Osa::Lseek(buffer.Get(), 0, SEEK_END), static_cast<off_t>(kPage));
    // Starts at byte 24 for the two shorter forms and at byte 40 for the longer record.
    for (size_t i = std::max(c.size, sizeof(standard)); i < sizeof(bytes); ++i) {
        ASSERT_EQ(bytes[i], kGuard) << "byte " << i << " lies beyond the record";
    }
    // Runs for the 40-byte form only, over bytes 24 to 39; for the others the range is empty.
    for (size_t i = sizeof(standard); i < c.size; ++i) {
        ASSERT_EQ(bytes[i], kGuard) << "byte " << i << " of the longer record comes back as sent";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeapRecordFormContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kRecordFormCases)),
                         BackendCaseName<RecordFormCase>);

struct NameCase {
    const char* name;
    // The name request exists in two numbers, which encode different argument sizes. Both must
    // reach the same handling.
    unsigned long request;
    size_t length;  // of the name, without its NUL
    bool nullName;
    int err;
};

// The limit of 32 bytes includes the terminating NUL, so 31 characters fit and 32 do not. An empty
// name is valid and differs from a null pointer, which gives EFAULT.
const NameCase kNameCases[] = {
    {"Short", DMA_BUF_SET_NAME, 8, false, 0},
    {"Empty", DMA_BUF_SET_NAME, 0, false, 0},
    {"LongestThatFits", DMA_BUF_SET_NAME, 31, false, 0},
    {"ThirtyTwoBytes", DMA_BUF_SET_NAME, 32, false, EINVAL},
    {"MuchTooLong", DMA_BUF_SET_NAME, 100, false, EINVAL},
    {"ThirtyTwoBitRequest", DMA_BUF_SET_NAME_A, 8, false, 0},
    {"WithoutName", DMA_BUF_SET_NAME, 0, true, EFAULT},
};

class DmaBufNameContract : public HeapBackendTest<NameCase> {};

TEST_P(DmaBufNameContract, FollowsKernelRule)
{
    const NameCase& c = GetCase();
    Outcome buffer = Allocate(m_heap.fd.Get(), 2 * kPage);
    ASSERT_EQ(buffer.err, 0);
    std::string name(c.length, 'n');

    int result = Osa::Ioctl(buffer.fd.Get(), c.request, c.nullName ? nullptr : name.c_str());
    EXPECT_EQ(result < 0 ? errno : 0, c.err);
    if (Sim() != nullptr) {
        DevSim::DmaBufInfo info = Sim()->BufferInfo(buffer.fd.Get());
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(info.heap, "system_heap");
        EXPECT_EQ(info.size, 2 * kPage);
        // The heap and size above must hold whether or not the name was taken; only the name
        // depends on the result.
        EXPECT_EQ(info.name, c.err == 0 ? name : "") << "a refused name leaves the buffer unnamed";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DmaBufNameContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kNameCases)),
                         BackendCaseName<NameCase>);

struct SeekCase {
    const char* name;
    off_t offset;
    int whence;
    off_t result;  // -1: EINVAL
};

// Seeking serves only to ask for the length: offset 0 from the end gives 12288 here, and offset 0
// from the start gives 0. Any other offset or origin in the table is refused, even one that lies
// inside the buffer.
const SeekCase kSeekCases[] = {
    {"LengthFromTheEnd", 0, SEEK_END, static_cast<off_t>(3 * kPage)},
    {"StartIsZero", 0, SEEK_SET, 0},
    {"IntoTheBuffer", 100, SEEK_SET, -1},
    {"BackFromTheEnd", -1, SEEK_END, -1},
    {"FromTheCurrentPosition", 0, SEEK_CUR, -1},
    {"SeekData", 0, SEEK_DATA, -1},
};

class DmaBufSeekContract : public HeapBackendTest<SeekCase> {};

TEST_P(DmaBufSeekContract, FollowsKernelRule)
{
    const SeekCase& c = GetCase();
    Outcome buffer = Allocate(m_heap.fd.Get(), 3 * kPage);
    ASSERT_EQ(buffer.err, 0);
    // A successful lseek leaves errno alone, so a value left by an earlier call would fail the
    // check for 0 below.
    errno = 0;
    EXPECT_EQ(Osa::Lseek(buffer.fd.Get(), c.offset, c.whence), c.result);
    EXPECT_EQ(errno, c.result < 0 ? EINVAL : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DmaBufSeekContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kSeekCases)),
                         BackendCaseName<SeekCase>);

// A heap request number the heaps do not have.
constexpr unsigned long kHeapRequestOne = _IOWR(DMA_HEAP_IOC_MAGIC, 1, dma_heap_allocation_data);

struct MisdirectedCase {
    const char* name;
    bool onHeap;  // the request goes to the heap node, else to a buffer
    unsigned long request;
    bool nullRecord;
    int err;
};

// The error tells who refused: a heap node answers an unknown request with EINVAL, a buffer
// answers a heap's request with ENOTTY. A known request with a null record gives EFAULT on either.
const MisdirectedCase kMisdirectedCases[] = {
    {"UnknownHeapRequest", true, kHeapRequestOne, false, EINVAL},
    {"AllocOnBuffer", false, DMA_HEAP_IOCTL_ALLOC, false, ENOTTY},
    {"AllocWithoutRecord", true, DMA_HEAP_IOCTL_ALLOC, true, EFAULT},
    {"SyncWithoutRecord", false, DMA_BUF_IOCTL_SYNC, true, EFAULT},
};

class MisdirectedRequestContract : public HeapBackendTest<MisdirectedCase> {};

TEST_P(MisdirectedRequestContract, IsRefused)
{
    const MisdirectedCase& c = GetCase();
    // Made for each row, also those aimed at the heap; it shows that the heap does serve a proper
    // request before the bad one is sent.
    Outcome buffer = Allocate(m_heap.fd.Get(), kPage);
    ASSERT_EQ(buffer.err, 0);

    // Room for either record; only its first bytes matter.
    dma_heap_allocation_data record{};
    // The record is a valid allocation request, so a refusal can only come from the target or the
    // request number.
    record.len = kPage;
    record.fd_flags = O_RDWR | O_CLOEXEC;
    int target = c.onHeap ? m_heap.fd.Get() : buffer.fd.Get();
    EXPECT_LT(Osa::Ioctl(target, c.request, c.nullRecord ? nullptr : &record), 0);
    EXPECT_EQ(errno, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, MisdirectedRequestContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kMisdirectedCases)),
                         BackendCaseName<MisdirectedCase>);

// The kernel's CMA heap is bounded by its reserved area, so it gives the
// refusal the system heap never gives: what the area cannot hold fails at once
// with ENOMEM, and a released buffer's memory can be taken again.
TEST(CmaHeapContract, Real_RefusesWhatItsAreaCannotHoldUntilABufferIsReleased)
{
    const std::string path = DevSim::HeapNodePath("reserved");
    // The CMA heap is optional on a host, so its absence is a skip with a listed reason and not a
    // failure.
    if (::access(path.c_str(), R_OK) != 0) {
        GTEST_SKIP() << SkipMessage(RealSkip::kNoCmaHeap);
    }
    Outcome heap = OpenNode(path);
    ASSERT_EQ(heap.err, 0);
    EXPECT_EQ(Allocate(heap.fd.Get(), 1ULL << 40).err, ENOMEM) << "beyond any area";

    // More than half of the 64 MiB area the kernel lane reserves.
    constexpr uint64_t kMostOfTheArea = 40ULL << 20;
    // Held until it is released on purpose below: two buffers of 40 MiB need 80 MiB, more than the
    // area of 64 MiB.
    Outcome first = Allocate(heap.fd.Get(), kMostOfTheArea);
    ASSERT_EQ(first.err, 0);
    EXPECT_EQ(Osa::Lseek(first.fd.Get(), 0, SEEK_END), static_cast<off_t>(kMostOfTheArea));
    // A single page is the private mapping the system heap does accept, so this length shows the
    // difference between the two heaps.
    EXPECT_EQ(Osa::Mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE, first.fd.Get(), 0), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL) << "the CMA heap maps shared only";
    Outcome second = Allocate(heap.fd.Get(), kMostOfTheArea);
    EXPECT_EQ(second.err, ENOMEM) << "the area is taken";
    EXPECT_LT(second.fd.Get(), 0);

    // Replacing the outcome drops the only descriptor. The private mapping above failed and so
    // holds no reference, which lets the buffer's memory return before the next request.
    first = Outcome();
    Outcome again = Allocate(heap.fd.Get(), kMostOfTheArea);
    EXPECT_EQ(again.err, 0) << "the released buffer's memory is back in the area";
}

// The CMA heap maps shared only; the simulator's heap of contiguous buffers
// stands for it.
TEST(CmaHeapContract, RefusesEveryPrivateMapping)
{
    DevSim::Simulator sim;
    Outcome heap = OpenNode(DevSim::HeapNodePath("misc_heap"));
    ASSERT_EQ(heap.err, 0);
    Outcome buffer = Allocate(heap.fd.Get(), 2 * kPage);
    ASSERT_EQ(buffer.err, 0);
    // One page is included because the system heap accepts that length privately; here it must
    // fail as well.
    for (uint64_t length : {kPage, 2 * kPage}) {
        EXPECT_EQ(Osa::Mmap(nullptr, length, PROT_READ, MAP_PRIVATE, buffer.fd.Get(), 0), MAP_FAILED) << length;
        EXPECT_EQ(errno, EINVAL) << length;
    }
    // The same buffer maps when shared, so the refusals above are due to MAP_PRIVATE and not to
    // the buffer or its length.
    void* shared = Osa::Mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, buffer.fd.Get(), 0);
    ASSERT_NE(shared, MAP_FAILED);
    EXPECT_EQ(Osa::Munmap(shared, 2 * kPage), 0);
}

}  // namespace
}  // namespace DevSimTest
