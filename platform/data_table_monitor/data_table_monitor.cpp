/*
 * Stands in for the monitor by writing one fixed log line per dump and counting the dumps, so that
 * a test can read or reset the count through DataTableMonitorHost.
 */
#include "data_table_monitor.h"

#include <atomic>

#include "data_table_monitor_host.h"
#include "hilog/log.h"

namespace {
// Shared by the whole process. Relaxed order is enough because the count publishes no other data.
std::atomic<size_t> g_dumpCount{0};
constexpr unsigned int DUMP_DOMAIN = 0xD002BA0;
}  // namespace

namespace HalCamera {

DataTableMonitor* DataTableMonitor::Instance()
{
    static DataTableMonitor* instance = new DataTableMonitor();  // used by statics at exit
    return instance;
}

void DataTableMonitor::DumpDataTableInfoLog() const
{
    g_dumpCount.fetch_add(1, std::memory_order_relaxed);
    const HiLogDictRecord dict{0, 0};
    HiLogPrintDict(LOG_CORE, LOG_INFO, DUMP_DOMAIN, "DataTableMonitor", &dict, "%{public}s",
                   DataTableMonitorHost::DUMP_LINE);
}

}  // namespace HalCamera

namespace DataTableMonitorHost {

size_t DumpCount()
{
    return g_dumpCount.load(std::memory_order_relaxed);
}

void ResetDumpCount()
{
    g_dumpCount.store(0, std::memory_order_relaxed);
}

}  // namespace DataTableMonitorHost
