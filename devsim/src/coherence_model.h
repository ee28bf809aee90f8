// The switch between the host's coherence and the device's, and the events
// that move a device view: the kernel's whole-buffer sync, the driver's range
// sync and the library's user-space line loop. While the mode is off every
// event is one load of a flag, and buffers get no view.
#ifndef PLATFORM_DEVSIM_COHERENCE_MODEL_H
#define PLATFORM_DEVSIM_COHERENCE_MODEL_H

#include <cstdint>
#include <memory>

#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {
namespace Detail {

class CoherenceModel {
public:
    static void Set(Coherence mode);
    static Coherence Get();
    static bool IsOn();

    // The view a buffer allocated now gets: null while the mode is off.
    // false when the mode is on and the view cannot be made.
    static bool MakeView(int fd, uint64_t length, std::unique_ptr<DeviceView>* view);

    // DMA_BUF_IOCTL_SYNC with these flags, accepted.
    static void BufferSync(SimObject& buffer, uint64_t flags);
    // SYNC_LOCAL_CACHE with this direction over a range inside the buffer, accepted.
    static void RangeSync(SimObject& buffer, uint32_t direction, uint64_t offset, uint64_t length);

    // The view that moves now; null while the mode is off or the buffer has none.
    static DeviceView* ActiveView(const SimObject& buffer);
};

}  // namespace Detail
}  // namespace DevSim

#endif
