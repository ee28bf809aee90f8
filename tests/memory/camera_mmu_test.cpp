/*
 * Exercises the process-wide table that turns a camera device type into an open device node
 * descriptor. The table is built on the first Instance() call and keeps its result, so tests that
 * depend on construction run in a fresh process and set their faults, delays or log level before
 * that call. Lookups then go through CheckMapIsValid, which tells whether a type is known, and
 * GetCameraDevFd, which gives -1 when no descriptor is usable.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "camera_buffer_status.h"
#include "fresh_process.h"
#include "memory/camera_devices.h"
#include "memory_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraDevices;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::OK;

class CameraMmuTest : public MemoryTest {};

TEST_F(CameraMmuTest, EveryDeviceTypeButTheGapHasItsOwnNode)
{
    IN_FRESH_PROCESS();
    CameraDevices* mmu = CameraDevices::Instance();
    // Keyed by descriptor, so emplace drops a second type on the same node. Types 256 to 272
    // without 270 are 16 types, and 271 and 272 collapse into one entry, which leaves 15.
    std::map<int32_t, uint32_t> typeOfFd;
    for (uint32_t type = 256; type <= 272; ++type) {
        if (type == 270) {
            continue;
        }
        SCOPED_TRACE(type);
        EXPECT_EQ(mmu->CheckMapIsValid(type), OK);
        int32_t fd = mmu->GetCameraDevFd(type);
        EXPECT_TRUE(DevSim::Simulator::IsDeviceNode(fd));
        typeOfFd.emplace(fd, type);
    }
    EXPECT_EQ(typeOfFd.size(), 15u) << "271 and 272 share one node, every other type has its own";
    EXPECT_EQ(mmu->GetCameraDevFd(271), mmu->GetCameraDevFd(272));
    EXPECT_EQ(m_log.Count("InitMmuDevice<96>: [CBA]find device type failed!"), 1u);
    EXPECT_FALSE(m_log.Contains("failed to open device"));
}

TEST_F(CameraMmuTest, CheckMapIsValidRejectsTypesOutsideTheTable)
{
    CameraDevices* mmu = CameraDevices::Instance();
    for (uint32_t type : {255u, 270u, 273u}) {
        EXPECT_EQ(mmu->CheckMapIsValid(type), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        EXPECT_EQ(mmu->GetCameraDevFd(type), -1);
        EXPECT_EQ(m_log.Count("CheckMapIsValid<116>: [CBA]find device type(" + std::to_string(type) + ") failed!"), 1u);
    }
}

struct AbsentNodeCase {
    uint32_t index;
    const char* node;
    std::set<uint32_t> types;
};

TEST_F(CameraMmuTest, ANodeThatDoesNotOpenLeavesMinusOneForItsTypes)
{
    IN_FRESH_PROCESS();
    gHalLogLevel = 5;
    const AbsentNodeCase cases[] = {
        {0, "/dev/cam_buf", {256}},
        {3, "/dev/cam_buf3", {259}},
        {15, "/dev/cam_buf15", {271, 272}},
    };
    for (const auto& c : cases) {
        // Must come before Instance(), because the nodes are opened while the table is built.
        Sim().SetCamDevicePresent(c.index, false);
    }
    CameraDevices* mmu = CameraDevices::Instance();
    for (const auto& c : cases) {
        for (uint32_t type : c.types) {
            SCOPED_TRACE(type);
            EXPECT_EQ(mmu->GetCameraDevFd(type), -1);
            EXPECT_EQ(mmu->CheckMapIsValid(type), OK) << "the type is known, its descriptor is not usable";
        }
    }
    EXPECT_EQ(m_log.Count("InitMmuDevice<83>: [CBA]failed to open device(/dev/cam_buf)! fd = -1"), 1u);
    EXPECT_EQ(m_log.Count("InitMmuDevice<104>: [CBA]failed to open device(/dev/cam_buf3)! fd = -1"), 1u);
    EXPECT_EQ(m_log.Count("InitMmuDevice<104>: [CBA]failed to open device(/dev/cam_buf15)! fd = -1"), 2u)
        << "each of the two types tries the node";
    // Type 256 reports through its own log line, <83>, so 15 types remain for this one. Without
    // 259, 271 and 272 that makes 12.
    EXPECT_EQ(m_log.Count("InitMmuDevice<108>: [CBA]success to open device("), 12u);
    EXPECT_TRUE(DevSim::Simulator::IsDeviceNode(mmu->GetCameraDevFd(258)));

    Sim().SetCamDevicePresent(3, true);
    EXPECT_EQ(mmu->GetCameraDevFd(259), -1) << "a node is not retried";
}

TEST_F(CameraMmuTest, ASlowConstructionIsReported)
{
    IN_FRESH_PROCESS();
    constexpr uint64_t TWO_MS = 2000000;
    // The first node open takes 2000000 ns, or 2 ms, longer, which carries the construction over
    // the reporting threshold.
    Sim().DelayRequest(DevSim::Request::kOpenNode, 1, TWO_MS, DevSim::Repeat::kOnce);
    (void)CameraDevices::Instance();
    // The real opens add their own time to the delay, more so on a loaded machine.
    auto lines = m_log.Matching("~TimePerf<54>: TimePerf CameraMmu: ");
    ASSERT_EQ(lines.size(), 1u);
    // The figure follows the last ": " in the line, and stoul stops at the first character that is
    // not a digit.
    EXPECT_GE(std::stoul(lines[0].text.substr(lines[0].text.rfind(": ") + 2)), 2u) << lines[0].text;
}

TEST_F(CameraMmuTest, AQuickConstructionIsNotReported)
{
    IN_FRESH_PROCESS();
    auto start = std::chrono::steady_clock::now();
    (void)CameraDevices::Instance();
    // A construction this slow may rightly be reported, so the absence of the line would prove
    // nothing.
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1)) {
        GTEST_SKIP() << "the construction itself took a millisecond on this machine";
    }
    EXPECT_FALSE(m_log.Contains("TimePerf CameraMmu"));
}

}  // namespace
}  // namespace CambufTest
