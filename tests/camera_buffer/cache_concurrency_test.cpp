// Whole-buffer maintenance racing the first CPU mapping of the same buffer;
// ThreadSanitizer reports any unguarded read of the CPU address.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

using CacheConcurrencyTest = FrontDoorTest;

TEST_F(CacheConcurrencyTest, ConcurrencyOfWholeBufferMaintenanceAndTheFirstCpuMapping)
{
    BufferRef source = Rgba(64);
    for (int round = 0; round < 50; ++round) {
        // A packed buffer is mapped for the CPU only when first asked.
        BufferRef packed =
            CameraBufferOperator::PackCamBuffer(Description::Of(source, 0, source->GetSize()), "Packed");
        ASSERT_NE(packed, nullptr);
        std::atomic<bool> go{false};
        std::atomic<bool> mapped{false};
        void* apva = nullptr;
        int32_t failures = 0;
        std::thread mapper([&] {
            while (!go.load()) {
            }
            apva = packed->GetApva();
            mapped = true;
        });
        // Maintains the whole buffer until the mapping is there, and once more after it.
        std::thread maintainer([&] {
            while (!go.load()) {
            }
            bool last = false;
            do {
                last = mapped.load();
                failures += (packed->CacheInvalidate() != HalCamera::OK) ? 1 : 0;
                failures += (packed->CacheClean() != HalCamera::OK) ? 1 : 0;
            } while (!last);
        });
        go = true;
        mapper.join();
        maintainer.join();
        EXPECT_NE(apva, nullptr);
        EXPECT_EQ(failures, 0);
    }
}

}  // namespace
}  // namespace CambufTest
