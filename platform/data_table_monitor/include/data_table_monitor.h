// The data-table monitor of another camera HAL library (host stand-in).
#ifndef PLATFORM_DATA_TABLE_MONITOR_H
#define PLATFORM_DATA_TABLE_MONITOR_H

namespace HalCamera {

class DataTableMonitor {
public:
    static DataTableMonitor* Instance();
    // Writes this monitor's tables to the log before returning.
    void DumpDataTableInfoLog() const;

private:
    DataTableMonitor() = default;
};

}  // namespace HalCamera

#endif
