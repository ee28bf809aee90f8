// Device writes in flight, as a real DMA-buf's implicit write fences: until
// a write ends, a poll of the buffer's descriptor for reading does not
// return (a sync of a real DMA-buf waits the same way).
#ifndef PLATFORM_DEVSIM_WRITE_FENCES_H
#define PLATFORM_DEVSIM_WRITE_FENCES_H

#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

class WriteFences {
public:
    static WriteFences& Get();
    void Begin(const InodeId& buffer);
    void End(const InodeId& buffer);
    // The poll hook: waits for the fences of the descriptors polled for
    // reading (at most timeoutMs, -1 for ever), then polls them.
    int Poll(pollfd* fds, nfds_t count, int timeoutMs);

private:
    bool Pending(const pollfd* fds, nfds_t count) const;

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::multiset<InodeId> m_pending;  // guarded by m_mutex
};

}  // namespace Detail
}  // namespace DevSim

#endif
