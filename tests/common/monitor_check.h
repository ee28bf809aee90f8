// What the buffer monitor still holds at the end of a test, through the
// counts the public interface gives every HAL module.
#ifndef CAMBUF_TESTS_MONITOR_CHECK_H
#define CAMBUF_TESTS_MONITOR_CHECK_H

#include <cstddef>

#include "camera_buffer_monitor_api.h"

namespace CambufTest {

HalCamera::MonitorLiveRecords MonitorRecords();
// Buffer records (leaked ones included), split sets, handle and ISP records.
size_t LiveMonitorRecordCount();
// A gtest failure naming each kind of record that is left.
void ExpectNoMonitorRecords();

}  // namespace CambufTest

#endif
