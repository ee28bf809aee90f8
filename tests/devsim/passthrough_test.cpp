// Descriptors the simulator did not make reach the system calls unchanged.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "device_client.h"
#include "temp_dir.h"

namespace DevSimTest {
namespace {

TEST(DevSimPassthrough, OrdinaryFilesWorkThroughTheSeam)
{
    // Lives for the whole test, so each Osa call below is made with the simulator in place.
    DevSim::Simulator sim;
    CambufTest::TempDir dir;
    // Exactly one page, so byte 4095 is the file's last and proves that the whole page is mapped.
    dir.WriteFile("plain.bin", std::string(4096, 'x'));
    std::string path = dir.Path() + "/plain.bin";

    Fd file(Osa::Open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    EXPECT_FALSE(sim.IsDmaBuf(file.Get()));
    EXPECT_FALSE(DevSim::Simulator::IsDeviceNode(file.Get()));
    void* map = Osa::Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_EQ(static_cast<const char*>(map)[4095], 'x');
    // An ordinary file may be mapped beyond its end; only DMA-bufs refuse.
    void* beyond = Osa::Mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, file.Get(), 0);
    // Only the mapping is checked. The second page is not read, since touching a page wholly
    // beyond the end of a file raises SIGBUS.
    EXPECT_NE(beyond, MAP_FAILED);
    EXPECT_EQ(Osa::Munmap(beyond, 2 * 4096), 0);
    EXPECT_EQ(Osa::Munmap(map, 4096), 0);

    int pipes[2];
    ASSERT_EQ(::pipe2(pipes, O_CLOEXEC), 0);
    Fd reader(pipes[0]);
    Fd writer(pipes[1]);
    ASSERT_EQ(::write(writer.Get(), "abc", 3), 3);
    int pending = 0;
    // FIONREAD reports the unread bytes, here the 3 just written, so both the request and its
    // output pointer must have arrived unchanged.
    EXPECT_EQ(Osa::Ioctl(reader.Get(), FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);

    EXPECT_LT(Osa::Open((dir.Path() + "/missing").c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(sim.RequestCount(DevSim::Request::kOpenNode), 0U) << "ordinary opens are no node opens";
}

TEST(DevSimPassthrough, UninstallRestoresTheSystemCalls)
{
    {
        // The inner scope ends the simulator's life before the checks below, which need the plain
        // system calls back.
        DevSim::Simulator sim;
        EXPECT_GE(Fd(Osa::Open(DevSim::CamNodePath(0).c_str(), O_RDONLY)).Get(), 0);
    }
    // With a real node at this path the open below could succeed, so the ENOENT check would say
    // nothing about the simulator.
    if (::access(DevSim::CamNodePath(0).c_str(), F_OK) == 0) {
        GTEST_SKIP() << "this host has a real camera buffer driver";
    }
    EXPECT_LT(Osa::Open(DevSim::CamNodePath(0).c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace DevSimTest
