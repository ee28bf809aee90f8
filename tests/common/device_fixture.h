// A fresh device simulator for each test, on top of the platform fixture,
// and the end-of-test check that the test gave back every descriptor and
// mapping it took.
//
// What counts as left behind at TearDown:
// - a descriptor that was not open at SetUp (same number, same inode), except
//   those the library's process-wide singletons keep by design: at most one
//   per simulated device node (the heap descriptor cache, the camera devices)
//   and at most one attribute page (the shared attribute descriptor);
// - a memfd mapping that was not there at SetUp;
// - an IOMMU mapping that the simulated driver still holds.
// The check runs before the fixture's own members go, so a derived fixture
// releases what it holds in its TearDown before calling this one.
#ifndef CAMBUF_TESTS_DEVICE_FIXTURE_H
#define CAMBUF_TESTS_DEVICE_FIXTURE_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "platform_fixture.h"

namespace CambufTest {

class DeviceFixture : public PlatformFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs in TearDown with the simulator still installed. Overrides add
    // their own checks and call this one.
    virtual void CheckNoLeaks();

    DevSim::Simulator& Sim() { return *m_sim; }

    // DMA-bufs of the simulator this process holds open.
    size_t OpenDmaBufs() const;

    // Each entry names the descriptor or mapping, for the failure message.
    std::vector<std::string> LeakedDescriptors() const;
    std::vector<std::string> LeakedMemfdMappings() const;
    std::vector<std::string> LeakedDeviceMappings() const;
    // Everything left since SetUp, monitor records included, each entry named.
    std::vector<std::string> Leaks() const;

private:
    std::unique_ptr<DevSim::Simulator> m_sim;
    std::map<int, DevSim::InodeId> m_descriptorsAtSetUp;
    std::multiset<std::string> m_memfdMappingsAtSetUp;
};

}  // namespace CambufTest

#endif
