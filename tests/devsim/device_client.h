// Issues the kernel requests of the contract through the library's seam, so
// the same cases run against the simulator and against real device nodes.
#ifndef CAMBUF_TESTS_DEVSIM_DEVICE_CLIENT_H
#define CAMBUF_TESTS_DEVSIM_DEVICE_CLIENT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/dma-buf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "devsim/cam_buf_abi.h"
#include "devsim/simulator.h"
#include "log/osa.h"
#include "real_kernel.h"
#include "seam_descriptor.h"

namespace DevSimTest {

using HalCamera::Os::Osa;

enum class Backend { kSimulated, kReal };

inline std::string BackendName(Backend backend)
{
    return backend == Backend::kSimulated ? "Sim" : "Real";
}

inline void PrintTo(Backend backend, std::ostream* os)
{
    *os << BackendName(backend);
}

using CambufTest::Allocate;
using CambufTest::Fd;
using CambufTest::Outcome;

inline Outcome OpenNode(const std::string& path)
{
    Outcome outcome;
    outcome.fd = Fd(Osa::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
    outcome.err = outcome.fd.Get() < 0 ? errno : 0;
    return outcome;
}

inline int BufSync(int bufferFd, uint64_t flags)
{
    dma_buf_sync sync{};
    sync.flags = flags;
    return Osa::Ioctl(bufferFd, DMA_BUF_IOCTL_SYNC, &sync) < 0 ? errno : 0;
}

inline int CamRequest(int deviceFd, DevSim::Abi::CamBufRecord* record)
{
    return Osa::Ioctl(deviceFd, DevSim::Abi::kCamBufIoctl, record) < 0 ? errno : 0;
}

inline DevSim::Abi::CamBufRecord Record(uint32_t command, int32_t shareFd = 0)
{
    DevSim::Abi::CamBufRecord record{};
    record.type = command;
    record.shareFd = shareFd;
    return record;
}

// The simulated "system_heap", or the system heap the host kernel offers
// (vendor or upstream name); empty when it has none.
inline std::string SystemHeapPath(Backend backend)
{
    if (backend == Backend::kSimulated) {
        return DevSim::HeapNodePath("system_heap");
    }
    for (const char* name : {"system_heap", "system"}) {
        std::string path = DevSim::HeapNodePath(name);
        if (::access(path.c_str(), R_OK) == 0) {
            return path;
        }
    }
    return "";
}

inline std::string CamNodeFor(Backend backend)
{
    std::string path = DevSim::CamNodePath(0);
    return backend == Backend::kSimulated || ::access(path.c_str(), R_OK) == 0 ? path : "";
}

// Cases that run on both backends: the simulator is installed for kSimulated;
// kReal runs without it, on the host's own nodes.
template <typename Case>
class BackendTest : public ::testing::TestWithParam<std::tuple<Backend, Case>> {
protected:
    Backend GetBackend() const { return std::get<0>(this->GetParam()); }
    const Case& GetCase() const { return std::get<1>(this->GetParam()); }
    DevSim::Simulator* Sim() { return m_sim.get(); }

    void Install()
    {
        if (GetBackend() == Backend::kSimulated) {
            m_sim = std::make_unique<DevSim::Simulator>();
        }
    }

private:
    std::unique_ptr<DevSim::Simulator> m_sim;
};

template <typename Case>
std::string BackendCaseName(const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info)
{
    const char* prefix = std::get<0>(info.param) == Backend::kReal ? kRealPrefix : "Sim_";
    return prefix + std::string(std::get<1>(info.param).name);
}

// A simulator and a system-heap buffer for the simulator-only cases.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_heap = OpenNode(DevSim::HeapNodePath("system_heap"));
        ASSERT_EQ(m_heap.err, 0);
        m_cam = OpenNode(DevSim::CamNodePath(0));
        ASSERT_EQ(m_cam.err, 0);
    }

    Fd NewBuffer(uint64_t len = 4096)
    {
        Outcome buffer = Allocate(m_heap.fd.Get(), len);
        EXPECT_EQ(buffer.err, 0);
        return std::move(buffer.fd);
    }

    DevSim::Simulator m_sim;
    Outcome m_heap;
    Outcome m_cam;
};

}  // namespace DevSimTest

#endif
