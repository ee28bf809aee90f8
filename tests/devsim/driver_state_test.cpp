// What the simulated driver remembers between commands: mappings per device,
// physical addresses, secure and system-cache state; and that it knows a
// buffer by its inode, whatever descriptor names it.
#include <fcntl.h>
#include <sys/socket.h>

#include <cstring>

#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

// Runs sequences of commands against one simulator and checks what each leaves for the next. The
// helpers Map, Unmap and Phys build a record, send it and hand back the answer, while m_sim is
// asked directly for the state behind it. A mapping is identified by device, buffer, address and
// size together, so tests pass the values Map answered on to Unmap. Buffers are compared by inode
// identity, since descriptor numbers can be duplicated, passed on or reused.
class DriverState : public SimTest {
protected:
    // Returns 0 or an errno. Both outputs are overwritten from the record even when the request
    // fails, so a caller that still needs an earlier address or size has to keep it in other
    // variables.
    int Map(const Fd& device, int shareFd, uint64_t size, uint64_t* iova, uint64_t* sizeField)
    {
        CamBufRecord record = Record(kMapIova, shareFd);
        record.word16 = 3;
        record.quad32 = size;
        int err = CamRequest(device.Get(), &record);
        *iova = record.quad24;
        *sizeField = record.quad32;
        return err;
    }

    int Unmap(const Fd& device, int shareFd, uint64_t iova, uint64_t size)
    {
        CamBufRecord record = Record(kUnmapIova, shareFd);
        record.quad24 = iova;
        record.quad32 = size;
        return CamRequest(device.Get(), &record);
    }

    // Asks through the driver, which gives the buffer an address if it has none yet.
    // m_sim.PhysAddrOf only looks, and answers 0 for a buffer that never got one.
    uint64_t Phys(int shareFd)
    {
        CamBufRecord record = Record(kGetPhys, shareFd);
        EXPECT_EQ(CamRequest(m_cam.fd.Get(), &record), 0);
        return PhysAddrOf(record);
    }
};

TEST_F(DriverState, UnmapMustNameTheMappingExactly)
{
    Fd buffer = NewBuffer(8192);
    Fd other = NewBuffer(8192);
    uint64_t iova = 0;
    uint64_t size = 0;
    // Size 0 asks for the whole buffer, and device 0 answers with the real length, which the unmap
    // then has to repeat.
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), 0);
    ASSERT_EQ(size, 8192U);

    // Each attempt gets just one part wrong: the address, then the size, then the buffer. The
    // second buffer has the same length, so only its identity differs.
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), iova + 4096, size), EINVAL);
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), iova, 4096), EINVAL);
    EXPECT_EQ(Unmap(m_cam.fd, other.Get(), iova, size), EINVAL);
    EXPECT_EQ(m_sim.Mappings(0).size(), 1U);

    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), iova, size), 0);
    EXPECT_TRUE(m_sim.Mappings(0).empty());
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), iova, size), EINVAL) << "a mapping is removed once";
}

TEST_F(DriverState, EachDeviceHasItsOwnAddressSpace)
{
    Outcome isp = OpenNode(DevSim::CamNodePath(3));
    ASSERT_EQ(isp.err, 0);
    Fd first = NewBuffer(3 * 4096);
    Fd second = NewBuffer(4096);
    uint64_t defaultIova = 0;
    uint64_t defaultSize = 0;
    uint64_t ispIova = 0;
    uint64_t ispSize = 0;
    uint64_t secondIova = 0;
    uint64_t secondSize = 0;
    ASSERT_EQ(Map(m_cam.fd, first.Get(), 0, &defaultIova, &defaultSize), 0);
    // Maps two of the buffer's three pages, so the size answered, 8192, can be told from the
    // buffer's length, 12288.
    ASSERT_EQ(Map(isp.fd, first.Get(), 2 * 4096, &ispIova, &ispSize), 0);
    ASSERT_EQ(Map(isp.fd, second.Get(), 0, &secondIova, &secondSize), 0);

    EXPECT_EQ(ispSize, 2 * 4096U) << "other devices keep the caller's size";
    EXPECT_EQ(secondSize, 0U) << "and do not report the length";
    // The upper 32 bits of the address differ between devices, so an address from one cannot turn
    // up in the other.
    EXPECT_NE(defaultIova >> 32, ispIova >> 32);
    EXPECT_GE(secondIova, ispIova + 2 * 4096) << "live mappings do not overlap";
    EXPECT_EQ(m_sim.Mappings(3).size(), 2U);
    EXPECT_EQ(m_sim.MappingCount(), 3U);

    // Buffer, address and size are all right here; only the device differs.
    EXPECT_EQ(Unmap(m_cam.fd, first.Get(), ispIova, ispSize), EINVAL) << "wrong device";
    EXPECT_EQ(Unmap(isp.fd, first.Get(), ispIova, ispSize), 0);
    // secondSize is 0, as answered by the map, and the unmap has to name that same 0 rather than
    // 4096.
    EXPECT_EQ(Unmap(isp.fd, second.Get(), secondIova, secondSize), 0);
    EXPECT_EQ(Unmap(m_cam.fd, first.Get(), defaultIova, defaultSize), 0);
    EXPECT_EQ(m_sim.MappingCount(), 0U);
}

TEST_F(DriverState, AFreedRangeIsReused)
{
    Fd buffer = NewBuffer(4096);
    uint64_t iova = 0;
    uint64_t size = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), 0);
    ASSERT_EQ(Unmap(m_cam.fd, buffer.Get(), iova, size), 0);
    uint64_t again = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &again, &size), 0);
    EXPECT_EQ(again, iova);
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), again, size), 0);
}

TEST_F(DriverState, TheZeroAddressSwitchMapsAtZeroAndAnswersPhysicalZero)
{
    Fd buffer = NewBuffer(8192);
    uint64_t before = 0;
    uint64_t beforeSize = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &before, &beforeSize), 0);

    m_sim.SetAnswerZeroAddress(true);
    // Starts at 1 so that the 0 checked below can only come from the answer.
    uint64_t iova = 1;
    uint64_t size = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), 0);
    EXPECT_EQ(iova, 0U);
    EXPECT_EQ(size, 8192U);
    EXPECT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), ENOMEM) << "address 0 is taken";
    EXPECT_EQ(Phys(buffer.Get()), 0U);
    // The 0 answered just before was not stored as the buffer's address, so a later query with the
    // switch off can still give out a real one.
    EXPECT_EQ(m_sim.PhysAddrOf(buffer.Get()), 0U) << "no address was given out";

    m_sim.SetAnswerZeroAddress(false);
    uint64_t after = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &after, &size), 0);
    EXPECT_GE(after, before + 8192) << "the mapping at 0 does not hide the live ones";
    EXPECT_EQ(m_sim.Mappings(0).size(), 3U);
    // Address and size are written out because the later Map calls have overwritten the variables
    // that held them.
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), 0, 8192), 0) << "the mapping at 0 is a real one";
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), after, size), 0);
    EXPECT_EQ(Unmap(m_cam.fd, buffer.Get(), before, beforeSize), 0);
    EXPECT_EQ(m_sim.MappingCount(), 0U);
    EXPECT_NE(Phys(buffer.Get()), 0U);
}

TEST_F(DriverState, TheLastRecordOfACommandIsKeptAsItCameIn)
{
    // Before the first map command the simulator returns a record of zeros rather than failing.
    EXPECT_EQ(m_sim.LastDriverRecord(DevSim::Request::kMapIova).type, 0U);
    EXPECT_EQ(m_sim.LastDriverRecord(DevSim::Request::kMapIova).shareFd, 0) << "none came yet";
    Fd buffer = NewBuffer(8192);
    uint64_t iova = 0;
    uint64_t size = 0;
    ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), 0);
    // The simulator keeps the request as sent, before the answer is written into it: quad32 stays
    // 0 although the caller was told 8192.
    CamBufRecord received = m_sim.LastDriverRecord(DevSim::Request::kMapIova);
    EXPECT_EQ(received.shareFd, buffer.Get());
    EXPECT_EQ(received.word16, 3U);
    EXPECT_EQ(received.quad24, 0U) << "not the answered address";
    EXPECT_EQ(received.quad32, 0U) << "not the answered length";
    ASSERT_EQ(Unmap(m_cam.fd, buffer.Get(), iova, size), 0);
    EXPECT_EQ(m_sim.LastDriverRecord(DevSim::Request::kUnmapIova).quad24, iova);
    EXPECT_EQ(m_sim.LastDriverRecord(DevSim::Request::kMapIova).shareFd, buffer.Get()) << "kept per command";
}

TEST_F(DriverState, BufferIsKnownByInodeThroughDupAndDescriptorPassing)
{
    Fd buffer = NewBuffer(4096);
    uint64_t phys = Phys(buffer.Get());
    ASSERT_NE(phys, 0U);

    Fd duplicate(Osa::Dup(buffer.Get()));
    ASSERT_GE(duplicate.Get(), 0);
    EXPECT_EQ(Phys(duplicate.Get()), phys);

    // Passed as another process would receive it: a new descriptor number.
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    Fd left(sockets[0]);
    Fd right(sockets[1]);
    // A stream socket passes descriptors only along with real data, so one byte goes with the
    // control message.
    char byte = 0;
    iovec io{&byte, 1};
    // The buffer is accessed through a cmsghdr pointer, hence the alignment. CMSG_SPACE includes
    // the trailing padding the buffer needs, while cmsg_len below takes CMSG_LEN, which leaves it
    // out.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    int sent = buffer.Get();
    std::memcpy(CMSG_DATA(header), &sent, sizeof(int));
    ASSERT_EQ(::sendmsg(left.Get(), &message, 0), 1);
    // The same message structure and control buffer are reused, so the received descriptor number
    // replaces the one that was sent.
    ASSERT_EQ(::recvmsg(right.Get(), &message, MSG_CMSG_CLOEXEC), 1);
    int received = -1;
    std::memcpy(&received, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
    Fd passed(received);
    // The original is still open, so the kernel must have chosen another number.
    ASSERT_NE(passed.Get(), buffer.Get());

    uint64_t iova = 0;
    uint64_t size = 0;
    ASSERT_EQ(Map(m_cam.fd, passed.Get(), 0, &iova, &size), 0);
    EXPECT_EQ(Phys(passed.Get()), phys);
    EXPECT_EQ(Unmap(m_cam.fd, duplicate.Get(), iova, size), 0) << "any descriptor of the buffer unmaps it";
}

TEST_F(DriverState, AReusedDescriptorNumberNamesANewBuffer)
{
    Fd first = NewBuffer(4096);
    int number = first.Get();
    // The address and the sync give the first buffer some state under this number; state filed by
    // number instead of inode would show up for the second buffer.
    uint64_t firstPhys = Phys(number);
    ASSERT_EQ(BufSync(number, 1), 0);
    first = Fd();

    Fd second = NewBuffer(4096);
    // The kernel hands out the lowest free number, and nothing else was closed or opened in
    // between. Without the same number the checks below would prove nothing.
    ASSERT_EQ(second.Get(), number) << "the lowest free number is given again";
    EXPECT_EQ(m_sim.PhysAddrOf(number), 0U);
    EXPECT_EQ(m_sim.SyncCount(number), 0U);
    EXPECT_NE(Phys(number), firstPhys);
}

TEST_F(DriverState, PhysicalAddressIsStableAndDistinctPerBuffer)
{
    Fd first = NewBuffer(2 * 4096);
    Fd second = NewBuffer(4096);
    uint64_t firstPhys = Phys(first.Get());
    uint64_t secondPhys = Phys(second.Get());
    EXPECT_EQ(Phys(first.Get()), firstPhys);
    EXPECT_NE(firstPhys, 0U);
    EXPECT_EQ(firstPhys % 4096, 0U);
    // Either buffer may lie lower, so both orders are accepted: the first takes up 8192 bytes from
    // its address, the second 4096.
    EXPECT_TRUE(secondPhys >= firstPhys + 2 * 4096 || secondPhys + 4096 <= firstPhys) << "ranges do not overlap";
}

TEST_F(DriverState, AMappingHoldsItsBufferAfterTheLastDescriptorCloses)
{
    uint64_t iova = 0;
    uint64_t size = 0;
    DevSim::InodeId id;
    {
        // The only descriptor the test holds closes at the end of this block, so the identity is
        // taken while it is open.
        Fd buffer = NewBuffer(4096);
        id = DevSim::IdOf(buffer.Get());
        ASSERT_EQ(Map(m_cam.fd, buffer.Get(), 0, &iova, &size), 0);
    }
    std::vector<DevSim::IommuMapping> mappings = m_sim.Mappings(0);
    ASSERT_EQ(mappings.size(), 1U);
    EXPECT_EQ(mappings[0].buffer, id);
    bool held = false;
    // Looks through the process's descriptor numbers below 1024 for one with the buffer's
    // identity. The test has closed its own, so a hit belongs to the driver.
    for (int fd = 0; fd < 1024 && !held; ++fd) {
        held = DevSim::IdOf(fd) == id;
    }
    EXPECT_TRUE(held) << "the driver keeps a descriptor of the mapped buffer";
}

TEST_F(DriverState, SecureStateFollowsTheCommands)
{
    Fd boot = NewBuffer(4096);
    CamBufRecord open = Record(kOpenSecTa);
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &open), 0);
    EXPECT_TRUE(m_sim.IsSecTaOpen());

    CamBufRecord set = Record(kSetSecBoot, boot.Get());
    set.word16 = 1;
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &set), 0);
    EXPECT_EQ(m_sim.SecBootBuffer(1), DevSim::IdOf(boot.Get()));
    EXPECT_FALSE(m_sim.SecBootBuffer(0).IsValid());

    CamBufRecord reset = Record(kReleaseSecBoot, boot.Get());
    // Type 8 makes this command a reset of the named buffer; the release of boot slot 1 further
    // down uses the same command with type 1 and no buffer.
    reset.word16 = 8;
    reset.quad24 = 0x1234000;
    reset.quad32 = 4096;
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &reset), 0);
    DevSim::SecureReset last = m_sim.LastSecureReset();
    EXPECT_TRUE(last.hasBuffer);
    EXPECT_EQ(last.buffer, DevSim::IdOf(boot.Get()));
    EXPECT_EQ(last.type, 8U);
    EXPECT_EQ(last.iova, 0x1234000U);
    EXPECT_EQ(last.size, 4096U);
    EXPECT_TRUE(m_sim.SecBootBuffer(1).IsValid()) << "a reset releases no boot buffer";

    CamBufRecord release = Record(kReleaseSecBoot);
    release.word16 = 1;
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &release), 0);
    EXPECT_FALSE(m_sim.SecBootBuffer(1).IsValid());
    // The release is recorded as the latest reset too, replacing the one that named a buffer.
    EXPECT_FALSE(m_sim.LastSecureReset().hasBuffer);

    CamBufRecord close = Record(kCloseSecTa);
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &close), 0);
    EXPECT_FALSE(m_sim.IsSecTaOpen());
}

TEST_F(DriverState, AnswersAreConfigurable)
{
    m_sim.SetSecMemType(2);
    m_sim.SetSysCacheSize(0x12345);
    CamBufRecord type = Record(kGetSecMemType);
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &type), 0);
    EXPECT_EQ(type.result, 2U);
    CamBufRecord size = Record(kGetSysCacheSize);
    // The upper half is filled beforehand so that a write of all 64 bits would wipe it and be
    // noticed.
    size.quad24 = 0xAAAAAAAA00000000ULL;
    ASSERT_EQ(CamRequest(m_cam.fd.Get(), &size), 0);
    EXPECT_EQ(size.quad24, 0xAAAAAAAA00012345ULL) << "only the 32-bit size at 24 is written";
}

}  // namespace
}  // namespace DevSimTest
