// The camera buffer driver's command rules, stated once and run on the
// simulator and, where the host has "/dev/cam_buf", on the real driver.
#include <fcntl.h>
#include <sys/mman.h>

#include "case_name.h"
#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

// Sends one command record per table row to the camera device and compares the errno with the rule
// in that row. The fixture picks a backend, opens the nodes, allocates a buffer and builds the
// record from the row; after a success it checks the reply on both backends and the recorded state
// on the simulator alone. What a row maps is kept in fixture members, so that TearDown can undo it
// even when an assertion ends the body early. A separate test covers request numbers and a null
// record.
constexpr uint64_t kBufferLen = 4 * 4096;

enum class Share {
    kNone,        // share_fd 0
    kBuffer,      // a DMA-buf of kBufferLen
    kPlainFile,   // a descriptor that is no DMA-buf: EINVAL
    kClosed,      // a number with no descriptor: EBADF
    kDeviceNode,  // the camera device itself, no DMA-buf either
};

// One row: the values copied into the request record and the errno it must give, 0 meaning
// success. For a sync on the buffer quad24 is relative, because the test adds the CPU address of
// the mapping; quad32 is then the offset and quad40 the length.
struct CommandCase {
    const char* name;
    uint32_t command;
    Share share;
    uint32_t word16;
    uint64_t quad24;
    uint64_t quad32;
    uint64_t quad40;
    int err;
};

using CambufTest::operator<<;

// The sync rows probe the edges of the 16384-byte buffer. CleanLastByte has offset 16383 and
// length 1, which ends exactly at 16384 and passes. SyncPastTheEnd reaches 4096 + 16384 = 20480
// and fails. SyncRangeWraps adds 4096 to UINT64_MAX, which overflows to 4095; a check on the plain
// sum would accept it, so the row demands EINVAL.
const CommandCase kCommandCases[] = {
    {"MapDefaultDevice", kMapIova, Share::kBuffer, 0x3, 0, 0, 0, 0},
    {"MapWithSize", kMapIova, Share::kBuffer, 0x3, 0, 4096, 0, 0},
    {"MapLargerThanBuffer", kMapIova, Share::kBuffer, 0x3, 0, kBufferLen + 4096, 0, EINVAL},
    {"MapPlainFile", kMapIova, Share::kPlainFile, 0x3, 0, 0, 0, EINVAL},
    {"MapClosedDescriptor", kMapIova, Share::kClosed, 0x3, 0, 0, 0, EBADF},
    {"MapDeviceNode", kMapIova, Share::kDeviceNode, 0x3, 0, 0, 0, EINVAL},
    {"PhysOfClosedDescriptor", kGetPhys, Share::kClosed, 0, 0, 0, 0, EBADF},
    {"UnmapNothingMapped", kUnmapIova, Share::kBuffer, 0, 0x100000000ULL, kBufferLen, 0, EINVAL},
    {"UnmapPlainFile", kUnmapIova, Share::kPlainFile, 0, 0x100000000ULL, kBufferLen, 0, EINVAL},
    {"CommandTwo", 2, Share::kBuffer, 0, 0, 0, 0, EINVAL},
    {"CommandTwelve", 12, Share::kBuffer, 0, 0, 0, 0, EINVAL},
    {"CommandAllOnes", 0xFFFFFFFFU, Share::kBuffer, 0, 0, 0, 0, EINVAL},
    {"InvalidateWholeBuffer", kSyncLocalCache, Share::kBuffer, kSyncInvalidate, 0, 0, kBufferLen, 0},
    {"CleanLastByte", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, kBufferLen - 1, 1, 0},
    {"SyncEmptyRangeAtStart", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, 0, 0, 0},
    {"SyncEmptyRangeAtEnd", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, kBufferLen, 0, EINVAL},  // no byte there
    {"SyncDirectionZero", kSyncLocalCache, Share::kBuffer, 0, 0, 0, 4096, EINVAL},
    {"SyncDirectionThree", kSyncLocalCache, Share::kBuffer, 3, 0, 0, 4096, EINVAL},
    {"SyncPastTheEnd", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, 4096, kBufferLen, EINVAL},
    {"SyncOffsetBeyond", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, kBufferLen + 1, 0, EINVAL},
    {"SyncRangeWraps", kSyncLocalCache, Share::kBuffer, kSyncClean, 0, 4096, UINT64_MAX, EINVAL},
    {"SyncPlainFile", kSyncLocalCache, Share::kPlainFile, kSyncClean, 0, 0, 4096, EINVAL},
    {"PhysOfBuffer", kGetPhys, Share::kBuffer, 0, 0, 0, 0, 0},
    {"PhysOfPlainFile", kGetPhys, Share::kPlainFile, 0, 0, 0, 0, EINVAL},
    {"OpenSecTa", kOpenSecTa, Share::kNone, 0, 0, 0, 0, 0},
    {"CloseSecTa", kCloseSecTa, Share::kNone, 0, 0, 0, 0, 0},
    {"SetSecBoot", kSetSecBoot, Share::kBuffer, 1, 0, 0, 0, 0},
    {"SetSecBootPlainFile", kSetSecBoot, Share::kPlainFile, 1, 0, 0, 0, EINVAL},
    {"ReleaseSecBoot", kReleaseSecBoot, Share::kNone, 1, 0, 0, 0, 0},
    {"ResetSecureBuffer", kReleaseSecBoot, Share::kBuffer, 8, 0, kBufferLen, 0, 0},
    {"ResetPlainFile", kReleaseSecBoot, Share::kPlainFile, 8, 0, kBufferLen, 0, EINVAL},
    {"GetSecMemType", kGetSecMemType, Share::kNone, 0, 0, 0, 0, 0},
    {"GetSysCacheSize", kGetSysCacheSize, Share::kNone, 0, 0, 0, 0, 0},
    {"WakeUpSysCache", kWakeUpSysCache, Share::kNone, 2, 0, 0, 0, 0},
};

class DriverCommandContract : public BackendTest<CommandCase> {
protected:
    // GoogleTest calls this after a fatal assertion too. The members are destroyed later, so the
    // camera node and the buffer are still open for the unmap request here, and the simulator in
    // the base class outlives them all.
    void TearDown() override
    {
        if (m_cpuBytes != nullptr) {
            EXPECT_EQ(Osa::Munmap(m_cpuBytes, kBufferLen), 0);
        }
        // Leave no mapping behind on a real driver.
        if (m_mapped.iova != 0) {
            CamBufRecord unmap = Record(kUnmapIova, m_mapped.shareFd);
            unmap.quad24 = m_mapped.iova;
            unmap.quad32 = m_mapped.size;
            EXPECT_EQ(CamRequest(m_cam.fd.Get(), &unmap), 0);
        }
    }

    // An iova of 0 means nothing is mapped and TearDown has nothing to undo. shareFd is only
    // borrowed; m_buffer owns the descriptor and keeps it valid until after TearDown.
    struct {
        int32_t shareFd = 0;
        uint64_t iova = 0;
        uint64_t size = 0;
    } m_mapped;
    Outcome m_cam;
    Outcome m_buffer;
    void* m_cpuBytes = nullptr;
};

TEST_P(DriverCommandContract, FollowsDriverRule)
{
    const CommandCase& c = GetCase();
    std::string camPath = CamNodeFor(GetBackend());
    std::string heapPath = SystemHeapPath(GetBackend());
    // Both paths are checked before anything is opened, so a host without the nodes skips the case
    // instead of failing it. Simulated cases always have paths and never skip.
    if (heapPath.empty()) {
        GTEST_SKIP() << SkipMessage(RealSkip::kNoHeap);
    }
    if (camPath.empty()) {
        // no upstream kernel has the vendor camera buffer driver
        GTEST_SKIP() << SkipMessage(RealSkip::kNoCameraDriver);
    }
    Install();
    m_cam = OpenNode(camPath);
    ASSERT_EQ(m_cam.err, 0);
    Outcome heap = OpenNode(heapPath);
    ASSERT_EQ(heap.err, 0);
    m_buffer = Allocate(heap.fd.Get(), kBufferLen);
    ASSERT_EQ(m_buffer.err, 0);
    // The running executable is a regular file that a Linux process can normally open, which makes
    // it a handy descriptor that is no DMA-buf.
    Fd plain(Osa::Open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(plain.Get(), 0);
    // Duplicating and closing at once gives a number known to be unused. Nothing may open a
    // descriptor between here and the request, or the number could be taken again and the EBADF
    // rows would test something else.
    int closed = ::fcntl(plain.Get(), F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    ::close(closed);

    int32_t share = 0;
    switch (c.share) {
        case Share::kBuffer:
            share = m_buffer.fd.Get();
            break;
        case Share::kPlainFile:
            share = plain.Get();
            break;
        case Share::kClosed:
            share = closed;
            break;
        case Share::kDeviceNode:
            share = m_cam.fd.Get();
            break;
        case Share::kNone:
            break;
    }
    CamBufRecord record = Record(c.command, share);
    record.word16 = c.word16;
    record.quad24 = c.quad24;
    record.quad32 = c.quad32;
    record.quad40 = c.quad40;
    if (c.command == kWakeUpSysCache) {
        // The table has no column for word20. The simulator check below expects this 5 back as the
        // priority, next to the partition id 2 from word16.
        record.word20 = 5;
    }
    // A range is named from the CPU address of the buffer's first byte.
    if (c.command == kSyncLocalCache && c.share == Share::kBuffer) {
        void* bytes = Osa::Mmap(nullptr, kBufferLen, PROT_READ | PROT_WRITE, MAP_SHARED, share, 0);
        ASSERT_NE(bytes, MAP_FAILED);
        // Stored only after the MAP_FAILED check, so TearDown never unmaps an address that was not
        // mapped.
        m_cpuBytes = bytes;
        record.quad24 += reinterpret_cast<uintptr_t>(bytes);
    }
    // A mismatch ends the case here, as the checks below read reply fields that mean something
    // only after the expected outcome.
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &record), c.err);
    if (c.err != 0) {
        return;
    }

    if (c.command == kMapIova) {
        // Recorded ahead of the expectations, so the mapping is undone even if one of them fails.
        m_mapped = {share, record.quad24, record.quad32};
        EXPECT_NE(record.quad24, 0U);
        EXPECT_EQ(record.quad24 % 4096, 0U);
        // A requested size of 0 maps the whole buffer and comes back as 16384, while the row
        // asking for 4096 gets 4096 back.
        EXPECT_EQ(record.quad32, c.quad32 == 0 ? kBufferLen : c.quad32) << "the default device reports the length";
    }
    if (c.command == kGetPhys) {
        EXPECT_NE(PhysAddrOf(record), 0U);
    }
    // On a real driver there is no simulator to ask, so the reply checks above are all that can be
    // verified.
    if (Sim() == nullptr) {
        return;
    }
    switch (c.command) {
        case kMapIova: {
            std::vector<DevSim::IommuMapping> mappings = Sim()->Mappings(0);
            ASSERT_EQ(mappings.size(), 1U);
            EXPECT_EQ(mappings[0].buffer, DevSim::IdOf(share));
            EXPECT_EQ(mappings[0].iova, record.quad24);
            EXPECT_EQ(mappings[0].prot, c.word16);
            break;
        }
        case kSyncLocalCache:
            EXPECT_EQ(Sim()->LocalSyncCount(share), 1U);
            break;
        case kGetPhys:
            EXPECT_EQ(Sim()->PhysAddrOf(share), PhysAddrOf(record));
            break;
        case kOpenSecTa:
            EXPECT_TRUE(Sim()->IsSecTaOpen());
            break;
        case kCloseSecTa:
            // No open comes first: each case has its own simulator, so this row shows that closing
            // what was never opened succeeds.
            EXPECT_FALSE(Sim()->IsSecTaOpen());
            break;
        case kSetSecBoot:
            EXPECT_EQ(Sim()->SecBootBuffer(1), DevSim::IdOf(share));
            break;
        case kReleaseSecBoot: {
            DevSim::SecureReset reset = Sim()->LastSecureReset();
            EXPECT_TRUE(reset.valid);
            // Two successful rows share this command. ReleaseSecBoot passes no buffer, type 1 and
            // size 0; ResetSecureBuffer passes the buffer, type 8 and size 16384.
            EXPECT_EQ(reset.hasBuffer, c.share == Share::kBuffer);
            EXPECT_EQ(reset.type, c.word16);
            EXPECT_EQ(reset.size, c.quad32);
            break;
        }
        case kGetSecMemType:
            EXPECT_EQ(record.result, 1U);
            break;
        case kGetSysCacheSize:
            EXPECT_EQ(record.quad24, 0x200000U);
            break;
        case kWakeUpSysCache: {
            DevSim::SysCacheWakeUp wake = Sim()->LastWakeUp();
            EXPECT_TRUE(wake.valid);
            EXPECT_EQ(wake.partitionId, 2U);
            EXPECT_EQ(wake.priority, 5U);
            break;
        }
        default:
            break;
    }
}

// Every row runs once per backend. Row names become part of the test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, DriverCommandContract,
                         ::testing::Combine(::testing::Values(Backend::kSimulated, Backend::kReal),
                                            ::testing::ValuesIn(kCommandCases)),
                         BackendCaseName<CommandCase>);

TEST(DriverRequestNumber, OtherRequestsOnADeviceNodeAreNotTTY)
{
    DevSim::Simulator sim;
    Outcome cam = OpenNode(DevSim::CamNodePath(0));
    ASSERT_EQ(cam.err, 0);
    CamBufRecord record = Record(kOpenSecTa);
    // The record is valid and only the request number is off by one, so ENOTTY can come from
    // nothing else.
    EXPECT_LT(Osa::Ioctl(cam.fd.Get(), kCamBufIoctl + 1, &record), 0);
    EXPECT_EQ(errno, ENOTTY);
    // Here the number is right and the record pointer is null, which has to be reported as EFAULT.
    EXPECT_LT(Osa::Ioctl(cam.fd.Get(), kCamBufIoctl, nullptr), 0);
    EXPECT_EQ(errno, EFAULT);
    // The record carried kOpenSecTa, so an open session would mean that a rejected request was
    // carried out anyway.
    EXPECT_FALSE(sim.IsSecTaOpen());
}

}  // namespace
}  // namespace DevSimTest
