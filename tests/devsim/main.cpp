// The contract cases' program. With --lane-list it runs nothing and prints
// what the kernel lane checks its guest run against: the prefix of the cases
// that run on the host's kernel, each skip reason's key and text, and each
// such case, from the program's own tables.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "real_kernel.h"

namespace {

bool IsRealCase(const ::testing::TestInfo& info)
{
    std::string name = info.name();
    // A parameterised case's name is "Case/Param": the prefix leads the parameter.
    std::string last = name.substr(name.rfind('/') + 1);
    return last.rfind(DevSimTest::kRealPrefix, 0) == 0;
}

void PrintLaneList()
{
    std::printf("prefix %s\n", DevSimTest::kRealPrefix);
    for (const DevSimTest::RealSkipReason& entry : DevSimTest::kRealSkipReasons) {
        std::printf("reason %s %s\n", entry.key, entry.text);
    }
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            if (IsRealCase(info)) {
                std::printf("case %s.%s\n", suite.name(), info.name());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lane-list") == 0) {
            PrintLaneList();
            return 0;
        }
    }
    return RUN_ALL_TESTS();
}
