/*
 * Compares what the process holds at the end of a test with what it held at the start. SetUp
 * builds a new simulator and then records the open descriptors and memfd mappings; TearDown lists
 * what was added since. Device mappings need no such record, because each test has its own
 * simulator and whatever it still maps was made during the test. The same three lists serve
 * CheckNoLeaks, which turns entries into test failures, and Leaks, which returns them as text.
 * They read the simulator, so they must run before it is reset.
 */
#include "device_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "gralloc_host.h"
#include "monitor_check.h"
#include "open_descriptors.h"

namespace CambufTest {
namespace {

std::multiset<std::string> MemfdMappings()
{
    std::multiset<std::string> mappings;
    // The simulator's device views map the buffers they model too.
    std::vector<uintptr_t> views = DevSim::Simulator::DeviceViewStarts();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line starts with the address range, and strtoull stops at the dash: "7f12a000-7f12b000
        // rw-s" gives 0x7f12a000. binary_search needs the view starts in ascending order.
        if (line.find("memfd:") != std::string::npos &&
            !std::binary_search(views.begin(), views.end(), std::strtoull(line.c_str(), nullptr, 16))) {
            mappings.insert(line);
        }
    }
    return mappings;
}

// The # adds 0x, so 4096 becomes "0x1000", though 0 prints as plain "0". The longest result is 18
// characters and fits.
std::string Hex(uint64_t value)
{
    char text[24] = {};
    std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

void DeviceFixture::SetUp()
{
    PlatformFixture::SetUp();
    GrallocHost::Reset();
    m_sim = std::make_unique<DevSim::Simulator>();
    // Taken after the simulator is built, so whatever it opened or mapped for itself counts as
    // already there.
    m_descriptorsAtSetUp = OpenDescriptors();
    m_memfdMappingsAtSetUp = MemfdMappings();
}

void DeviceFixture::TearDown()
{
    // A test skipped in a derived SetUp may not have reached this class's SetUp, and then there is
    // neither a simulator nor a snapshot to check.
    if (!IsSkipped()) {
        CheckNoLeaks();
    }
    m_sim.reset();
    GrallocHost::Reset();
    PlatformFixture::TearDown();
}

void DeviceFixture::CheckNoLeaks()
{
    for (const std::string& leak : LeakedDeviceMappings()) {
        ADD_FAILURE() << "device mapping left: " << leak;
    }
    for (const std::string& leak : LeakedMemfdMappings()) {
        ADD_FAILURE() << "memfd mapping left: " << leak;
    }
    for (const std::string& leak : LeakedDescriptors()) {
        ADD_FAILURE() << "descriptor left: " << leak;
    }
}

size_t DeviceFixture::OpenDmaBufs() const
{
    return OpenDmaBufCount(*m_sim);
}

std::vector<std::string> DeviceFixture::Leaks() const
{
    std::vector<std::string> leaks;
    for (const auto& list : {LeakedDescriptors(), LeakedMemfdMappings(), LeakedDeviceMappings()}) {
        leaks.insert(leaks.end(), list.begin(), list.end());
    }
    // Monitor records come as one entry with their number, not one entry each; CheckNoLeaks in
    // this class doesn't look at them.
    if (LiveMonitorRecordCount() != 0) {
        leaks.push_back(std::to_string(LiveMonitorRecordCount()) + " monitor records");
    }
    return leaks;
}

std::vector<std::string> DeviceFixture::LeakedDescriptors() const
{
    std::vector<std::string> leaks;
    std::set<std::string> singletonNodes;
    bool singletonAttrPage = false;
    for (const auto& entry : OpenDescriptors()) {
        auto before = m_descriptorsAtSetUp.find(entry.first);
        // The inode is compared too, because descriptor numbers are reused: if 7 was closed and
        // reopened on another file, it counts as new.
        if (before != m_descriptorsAtSetUp.end() && before->second == entry.second) {
            continue;
        }
        std::string node = DevSim::Simulator::NodePathOf(entry.first);
        // insert reports false for a node seen before, so a second new descriptor on the same node
        // falls through to the list.
        if (!node.empty() && singletonNodes.insert(node).second) {
            continue;  // the first new descriptor of a node: a device singleton's
        }
        if (node.empty() && !singletonAttrPage && GrallocHost::IsAttrPage(entry.first)) {
            singletonAttrPage = true;  // the shared attribute descriptor
            continue;
        }
        leaks.push_back(DescribeDescriptor(entry.first));
    }
    return leaks;
}

std::vector<std::string> DeviceFixture::LeakedMemfdMappings() const
{
    std::vector<std::string> leaks;
    // A working copy that is used up: each mapping found removes one equal line, so two equal
    // mappings need two lines in the snapshot. Whole lines are compared, so a mapping whose range
    // or protection changed counts as new.
    std::multiset<std::string> before = m_memfdMappingsAtSetUp;
    for (const std::string& mapping : MemfdMappings()) {
        auto it = before.find(mapping);
        if (it != before.end()) {
            before.erase(it);
        } else {
            leaks.push_back(mapping);
        }
    }
    return leaks;
}

std::vector<std::string> DeviceFixture::LeakedDeviceMappings() const
{
    std::vector<std::string> leaks;
    for (uint32_t index = 0; index < DevSim::kCamDeviceCount; ++index) {
        for (const DevSim::IommuMapping& mapping : m_sim->Mappings(index)) {
            leaks.push_back(DevSim::CamNodePath(index) + " iova " + Hex(mapping.iova) + " length " +
                            std::to_string(mapping.length));
        }
    }
    return leaks;
}

}  // namespace CambufTest
