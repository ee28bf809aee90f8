// The lookup that opens most of the monitor's updates. A macro, not a
// function: each caller's message keeps its own format, with its own
// function<line> tag, in the log dictionary.
#ifndef CAMERA_BUFFER_MONITOR_RECORD_LOOKUP_H
#define CAMERA_BUFFER_MONITOR_RECORD_LOOKUP_H

#include <mutex>

#include "log/hal_log.h"
#include "monitor/monitor_registry.h"

// Declares info, the record of buffer, inside a MonitorRegistry member; the
// record's shard stays locked to the end of the scope. A buffer not recorded
// logs "<site>: [CBA]can't find this buffer in monitor, requestor(<its
// requestor>)" followed by tail and its arguments, and returns ret.
#define MONITOR_FIND_RECORD_OR_RETURN(info, buffer, LOG, site, ret, tail, ...)                                  \
    BufferRecordShards::Shard& info##Shard = m_bufferRecords.Of((buffer).m_recordShard);                        \
    std::lock_guard<ShardMutex> info##Lock(info##Shard.mutex);                                                  \
    MonitorBufferInfo* const info = FindLocked(info##Shard, buffer);                                            \
    if (info == nullptr) {                                                                                      \
        LOG(site ": [%{public}s]can't find this buffer in monitor, requestor(%{public}s)" tail, LOG_MODULE_CBA, \
            (buffer).m_requestor.c_str(), ##__VA_ARGS__);                                                       \
        return ret;                                                                                             \
    }

// The same in a member that returns nothing and logs nothing more.
#define MONITOR_FIND_RECORD(info, buffer, LOG, site) MONITOR_FIND_RECORD_OR_RETURN(info, buffer, LOG, site, , "")

#endif
