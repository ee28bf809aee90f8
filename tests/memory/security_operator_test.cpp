// The secure-memory operator against the simulated driver's secure state.
#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_security_operator.h"
#include "camera_buffer_status.h"
#include "fresh_process.h"
#include "memory_fixture.h"
#include "test_buffer.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::CameraBufferSecurityOperator;

// gtest builds a new fixture object for each test, so an answer cached by m_operator does not
// carry over to the next one.
class SecurityOperatorTest : public MemoryTest {
protected:
    // A fresh operator: nothing asked of the driver yet.
    CameraBufferSecurityOperator m_operator;
};

TEST_F(SecurityOperatorTest, OpenAndCloseSendTheirCommandsAloneAndTheDriverFollows)
{
    ASSERT_EQ(m_operator.OpenSecTa(), HalCamera::OK);
    EXPECT_TRUE(Sim().IsSecTaOpen());
    DevSim::Abi::CamBufRecord open = Sim().LastDriverRecord(Request::kOpenSecTa);
    // The record's type is the command: 5 opens and 6 closes. The zero shareFd and word16 show
    // that the open command carries no buffer and no secure type.
    EXPECT_EQ(open.type, 5u);
    EXPECT_EQ(open.shareFd, 0);
    EXPECT_EQ(open.word16, 0u);

    ASSERT_EQ(m_operator.CloseSecTa(), HalCamera::OK);
    EXPECT_FALSE(Sim().IsSecTaOpen());
    EXPECT_EQ(Sim().LastDriverRecord(Request::kCloseSecTa).type, 6u);
}

TEST_F(SecurityOperatorTest, ARefusedNotificationIsAnInvalidOperation)
{
    // The fault meets only the next close request. The notifyType(6) in the log is the same number
    // the driver record shows for a close.
    Sim().FailNextRequest(Request::kCloseSecTa, EIO);
    EXPECT_EQ(m_operator.NotifySecTa(HalCamera::SEC_TA_CLOSE), HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("NotifySecTa<53>: [CBA]failed for ioctl: cameraFd("));
    EXPECT_TRUE(m_log.Contains("notifyType(6), ret(-1)"));
}

struct SecMemTypeCase {
    const char* name;
    uint32_t answer;
    uint32_t expected;
};

class SecMemTypeTest : public SecurityOperatorTest, public ::testing::WithParamInterface<SecMemTypeCase> {};

TEST_P(SecMemTypeTest, TheFirstAnswerIsKept)
{
    Sim().SetSecMemType(GetParam().answer);
    EXPECT_EQ(m_operator.GetSecMemType(), GetParam().expected);
    // The driver's answer is changed after the first query: 1 becomes 0, while 0 and 2 become 1.
    // The operator must still give its first result, and the request count of one shows that the
    // second call did not ask again.
    Sim().SetSecMemType(GetParam().answer == 1 ? 0 : 1);
    EXPECT_EQ(m_operator.GetSecMemType(), GetParam().expected);
    EXPECT_EQ(Sim().RequestCount(Request::kGetSecMemType), 1u);
}

// Only the answer 1 is passed on as 1; the answer 2 is reported as 0.
INSTANTIATE_TEST_SUITE_P(Answers, SecMemTypeTest,
                         ::testing::Values(SecMemTypeCase{"one", 1, 1}, SecMemTypeCase{"zero", 0, 0},
                                           SecMemTypeCase{"two", 2, 0}),
                         [](const ::testing::TestParamInfo<SecMemTypeCase>& info) { return info.param.name; });

TEST_F(SecurityOperatorTest, AFailedTypeQueryIsAskedAgain)
{
    Sim().FailNextRequest(Request::kGetSecMemType, EINVAL);
    // A failed query gives 0, the same value as a real zero answer, but it is not kept. The next
    // call asks again and gets the simulator's 1, which makes two requests.
    EXPECT_EQ(m_operator.GetSecMemType(), 0u);
    EXPECT_TRUE(m_log.Contains("GetSecMemType<78>: failed for ioctl CAM_BUF_GET_SECMEMTYPE"));
    EXPECT_EQ(m_operator.GetSecMemType(), 1u);
    EXPECT_EQ(Sim().RequestCount(Request::kGetSecMemType), 2u);
}

TEST_F(SecurityOperatorTest, ConcurrencyOfFirstTypeQueriesGivesEveryThreadTheOneAnswer)
{
    constexpr int kThreads = 8;
    // 99 differs from the expected 1, so a slot that no thread wrote would show. Each thread
    // writes only its own element, and the elements are read after the joins, so the vector needs
    // no lock.
    std::vector<uint32_t> answers(kThreads, 99);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, &answers, i] { answers[i] = m_operator.GetSecMemType(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answers, std::vector<uint32_t>(kThreads, 1u));
    EXPECT_EQ(m_operator.GetSecMemType(), 1u);
}

TEST_F(SecurityOperatorTest, TheSecureBootBufferIsRegisteredAndReleasedPerSecureType)
{
    TestBuffer buffer(0, "SecBoot");
    ASSERT_EQ(buffer.AllocMem(), HalCamera::OK);
    int fd = buffer->m_sharedFd;
    ASSERT_EQ(m_operator.SetSecBootInfo(1, fd), HalCamera::OK);
    // Compared by the buffer's identity rather than its descriptor number. The secure type travels
    // in word16.
    EXPECT_EQ(Sim().SecBootBuffer(1), DevSim::IdOf(fd));
    EXPECT_EQ(Sim().LastDriverRecord(Request::kSetSecBoot).word16, 1u);

    m_operator.ReleaseSecBootInfo(1);
    EXPECT_FALSE(Sim().SecBootBuffer(1).IsValid());
    DevSim::SecureReset reset = Sim().LastSecureReset();
    EXPECT_TRUE(reset.valid);
    EXPECT_FALSE(reset.hasBuffer);
    EXPECT_EQ(reset.type, 1u);
}

TEST_F(SecurityOperatorTest, AnUnknownSecureTypeIsRefusedWithoutADriverRequest)
{
    // Types 0 and 1 are accepted elsewhere in these tests; 2 must be turned down before any
    // request, so the total stays the same.
    uint64_t before = Sim().TotalRequestCount();
    EXPECT_EQ(m_operator.SetSecBootInfo(2, 0), HalCamera::ERR_FAILED);
    EXPECT_TRUE(m_log.Contains("SetSecBootInfo<92>: [CBA]failed to check secType"));
    m_operator.ReleaseSecBootInfo(2);
    EXPECT_TRUE(m_log.Contains("ReleaseSecBootInfo<122>: [CBA]failed to check secType"));
    EXPECT_EQ(Sim().TotalRequestCount(), before);
}

TEST_F(SecurityOperatorTest, ARefusedSecureBootRequestPassesTheDriverResultOn)
{
    Sim().FailNextRequest(Request::kSetSecBoot, EINVAL);
    EXPECT_EQ(m_operator.SetSecBootInfo(0, 0), -1) << "ioctl answers -1 with errno set";
    EXPECT_TRUE(m_log.Contains("SetSecBootInfo<112>: failed for ioctl CAM_BUF_SET_SECBOOT"));
    Sim().FailNextRequest(Request::kReleaseSecBoot, EINVAL);
    m_operator.ReleaseSecBootInfo(0);
    EXPECT_TRUE(m_log.Contains("ReleaseSecBootInfo<142>: failed for ioctl CAM_BUF_RELEASE_SECBOOT"));
}

TEST_F(SecurityOperatorTest, WithoutTheDefaultDeviceEveryOperationFails)
{
    IN_FRESH_PROCESS();
    // The node must be gone before anything opens it, as a node is tried only once. Each operation
    // then fails in its own way: one status for OpenSecTa, another for SetSecBootInfo, the value 0
    // for GetSecMemType and a log line alone for ReleaseSecBootInfo.
    Sim().SetCamDevicePresent(0, false);
    EXPECT_EQ(m_operator.OpenSecTa(), HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(m_operator.GetSecMemType(), 0u);
    EXPECT_TRUE(m_log.Contains("GetSecMemType<68>: [CBA]GetSecMemType(68): failed to get fd"));
    EXPECT_EQ(m_operator.SetSecBootInfo(0, 0), HalCamera::ERR_FAILED);
    EXPECT_TRUE(m_log.Contains("SetSecBootInfo<98>: [CBA]SetSecBootInfo(98): failed to get fd"));
    m_operator.ReleaseSecBootInfo(0);
    EXPECT_TRUE(m_log.Contains("ReleaseSecBootInfo<128>: [CBA]failed to get fd"));
    EXPECT_EQ(Sim().RequestCount(Request::kGetSecMemType), 0u);
}

TEST_F(SecurityOperatorTest, TheExportedInstanceIsOneObject)
{
    EXPECT_EQ(&CameraBufferSecurityOperator::Instance(), &CameraBufferSecurityOperator::Instance());
}

}  // namespace
}  // namespace CambufTest
