// The device fixture with the monitor in its end check: a test leaves no
// descriptor, mapping, driver mapping or monitor record behind.
#ifndef CAMBUF_TESTS_MEMORY_FIXTURE_H
#define CAMBUF_TESTS_MEMORY_FIXTURE_H

#include "device_fixture.h"
#include "monitor_check.h"

namespace CambufTest {

class MemoryTest : public DeviceFixture {
protected:
    void CheckNoLeaks() override
    {
        DeviceFixture::CheckNoLeaks();
        ExpectNoMonitorRecords();
    }
};

}  // namespace CambufTest

#endif
