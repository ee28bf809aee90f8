// Host-only view of the data-table monitor stand-in.
#ifndef PLATFORM_DATA_TABLE_MONITOR_HOST_H
#define PLATFORM_DATA_TABLE_MONITOR_HOST_H

#include <cstddef>

namespace DataTableMonitorHost {

// The line each dump writes to the log (tag "DataTableMonitor", info level).
constexpr const char* DUMP_LINE = "DumpDataTableInfoLog: data table dump";

size_t DumpCount();
void ResetDumpCount();

}  // namespace DataTableMonitorHost

#endif
