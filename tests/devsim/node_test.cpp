// The simulated device nodes: which exist, absence, and what a node
// descriptor is.
#include <fcntl.h>
#include <sys/mman.h>

#include "device_client.h"

namespace DevSimTest {
namespace {

// The heaps come first and the camera devices follow in index order. The test below relies on this
// when it picks paths by position.
std::vector<std::string> AllNodePaths()
{
    std::vector<std::string> paths;
    for (const std::string& heap : DevSim::HeapNames()) {
        paths.push_back(DevSim::HeapNodePath(heap));
    }
    for (uint32_t index = 0; index < DevSim::kCamDeviceCount; ++index) {
        paths.push_back(DevSim::CamNodePath(index));
    }
    return paths;
}

TEST(DevSimNodes, EveryNodeOpensAndIsADeviceNode)
{
    DevSim::Simulator sim;
    std::vector<std::string> paths = AllNodePaths();
    // 11 heaps and 16 camera devices, so positions 0 to 10 are heaps and 11 is camera index 0.
    // That device has no number in its name; the others end in 1 to 15.
    ASSERT_EQ(paths.size(), 11U + 16U);
    EXPECT_EQ(paths[11], "/dev/cam_buf");
    EXPECT_EQ(paths[12], "/dev/cam_buf1");
    EXPECT_EQ(paths.back(), "/dev/cam_buf15");
    for (const std::string& path : paths) {
        Outcome node = OpenNode(path);
        ASSERT_EQ(node.err, 0) << path;
        EXPECT_TRUE(DevSim::Simulator::IsDeviceNode(node.fd.Get())) << path;
        EXPECT_NE(::fcntl(node.fd.Get(), F_GETFD) & FD_CLOEXEC, 0) << path;
    }
    // Exactly one open is counted per path, so another OpenNode call in this test would break the
    // comparison.
    EXPECT_EQ(sim.RequestCount(DevSim::Request::kOpenNode), paths.size());
}

TEST(DevSimNodes, UnknownNamesInTheDeviceFoldersDoNotExist)
{
    DevSim::Simulator sim;
    for (const char* path : {"/dev/dma_heap/", "/dev/dma_heap/nope_heap", "/dev/dma_heap/system_heap/x",
                             "/dev/cam_buf0", "/dev/cam_buf16", "/dev/cam_buf01", "/dev/cam_bufx"}) {
        // cam_buf0 and cam_buf01 fail because index 0 is plain cam_buf and numbers take no leading
        // zero; 16 is one past the last index.
        EXPECT_EQ(OpenNode(path).err, ENOENT) << path;
    }
}

TEST(DevSimNodes, AbsentNodeFailsToOpenButOpenDescriptorsKeepWorking)
{
    DevSim::Simulator sim;
    Outcome heap = OpenNode(DevSim::HeapNodePath("iris_heap"));
    ASSERT_EQ(heap.err, 0);
    // Absence is checked when a node is opened. The descriptor opened above stays usable, which
    // the allocation below confirms.
    sim.SetHeapPresent("iris_heap", false);
    sim.SetCamDevicePresent(3, false);

    EXPECT_EQ(OpenNode(DevSim::HeapNodePath("iris_heap")).err, ENOENT);
    EXPECT_EQ(OpenNode(DevSim::CamNodePath(3)).err, ENOENT);
    EXPECT_EQ(OpenNode(DevSim::HeapNodePath("sec_heap")).err, 0);
    EXPECT_EQ(OpenNode(DevSim::CamNodePath(4)).err, 0);
    EXPECT_EQ(Allocate(heap.fd.Get(), 4096).err, 0);

    sim.SetHeapPresent("iris_heap", true);
    EXPECT_EQ(OpenNode(DevSim::HeapNodePath("iris_heap")).err, 0);
}

TEST(DevSimNodes, NodeDescriptorsCannotBeMapped)
{
    DevSim::Simulator sim;
    Outcome cam = OpenNode(DevSim::CamNodePath(0));
    ASSERT_EQ(cam.err, 0);
    EXPECT_EQ(Osa::Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, cam.fd.Get(), 0), MAP_FAILED);
    // ENODEV is what mmap reports for a file that can't be mapped, so the open itself isn't at
    // fault.
    EXPECT_EQ(errno, ENODEV);
}

TEST(DevSimNodes, NodeDescriptorsOutliveTheirSimulator)
{
    // The library keeps node descriptors for the process life; a later
    // simulator still answers them.
    Fd heap;
    {
        DevSim::Simulator first;
        Outcome opened = OpenNode(DevSim::HeapNodePath("system_heap"));
        ASSERT_EQ(opened.err, 0);
        // Moved out of the block so that the descriptor stays open when opened and the first
        // simulator are destroyed.
        heap = std::move(opened.fd);
    }
    // Declared after heap, so it is destroyed first. Without the explicit close at the end, the
    // heap descriptor would still be open once this simulator is gone.
    DevSim::Simulator second;
    EXPECT_TRUE(DevSim::Simulator::IsDeviceNode(heap.Get()));
    Outcome buffer = Allocate(heap.Get(), 4096);
    ASSERT_EQ(buffer.err, 0);
    EXPECT_TRUE(second.IsDmaBuf(buffer.fd.Get()));
    // Closed while a simulator sees it: a number closed behind the seam would
    // still name the node for the next test's descriptor of that number.
    heap = Fd();
}

}  // namespace
}  // namespace DevSimTest
