// A DRM driver imports the library's buffers. vgem (where the guest has it)
// takes the library's DMA-buf through PRIME, and its re-export is the same
// DMA-buf with the CPU's bytes; a write fence vgem attaches, signalled by
// another thread after 250 ms, holds CacheInvalidate back on the kernel's
// road and on the user-space line loop alike. vkms (where the guest has it)
// shows a graphics handle made from a library buffer, from the handle's own
// descriptor, stride, offsets and format. "FAILED <case>: ..." for every
// fault; exit 1 on any.
#include <drm.h>
#include <drm_fourcc.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "camera_handle_adapter.h"
#include "drm_node.h"

// vgem's fence requests (the kernel's include/uapi/drm/vgem_drm.h, which the
// distribution's headers leave out).
struct drm_vgem_fence_attach {
    __u32 handle;
    __u32 flags;
    __u32 out_fence;
    __u32 pad;
};
struct drm_vgem_fence_signal {
    __u32 fence;
    __u32 flags;
};
constexpr unsigned long kVgemFenceWrite = 0x1;
#define DRM_IOCTL_VGEM_FENCE_ATTACH DRM_IOWR(DRM_COMMAND_BASE + 0x1, struct drm_vgem_fence_attach)
#define DRM_IOCTL_VGEM_FENCE_SIGNAL DRM_IOW(DRM_COMMAND_BASE + 0x2, struct drm_vgem_fence_signal)

namespace {

using HalCamera::CameraBufferOperator;
using KernelLane::Fd;
using KernelLane::Xioctl;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

constexpr uint64_t kCpu = HalCamera::UsageBit::SW_ACCESS;
constexpr auto kDeviceBusy = std::chrono::milliseconds(250);
constexpr auto kAtLeast = std::chrono::milliseconds(200);

KernelLane::Verdict gVerdict;

// The GEM handle of an imported DMA-buf, closed with the object.
class Import {
public:
    Import(int drm, int dmabuf) : m_drm(drm)
    {
        drm_prime_handle prime{};
        prime.fd = dmabuf;
        m_ok = Xioctl(drm, DRM_IOCTL_PRIME_FD_TO_HANDLE, &prime) == 0;
        m_handle = prime.handle;
    }
    ~Import()
    {
        if (m_ok) {
            drm_gem_close close{};
            close.handle = m_handle;
            Xioctl(m_drm, DRM_IOCTL_GEM_CLOSE, &close);
        }
    }
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;
    bool Ok() const { return m_ok; }
    uint32_t Handle() const { return m_handle; }

private:
    int m_drm;
    uint32_t m_handle = 0;
    bool m_ok = false;
};

bool SameInode(int a, int b)
{
    struct stat sa {
    }, sb{};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev;
}

void Fill(const BufferRef& b, uint8_t seed)
{
    uint8_t* p = static_cast<uint8_t*>(b->GetApva());
    for (uint64_t i = 0; i < b->GetSize(); ++i) {
        p[i] = static_cast<uint8_t>(i * 13 + seed);
    }
}

void VgemReexport(int drm)
{
    const char* what = "vgem import";
    BufferRef b = CameraBufferOperator::AllocCamBuffer(1920, 1080, 269, kCpu, "vgem-import");
    if (b == nullptr || b->GetApva() == nullptr) {
        gVerdict.Fail(what, "the library allocated no buffer");
        return;
    }
    Fill(b, 5);
    b->CacheClean();
    Import import(drm, b->GetSharedFd());
    if (!import.Ok()) {
        gVerdict.Fail(what, "PRIME_FD_TO_HANDLE refused the library's DMA-buf: %s", std::strerror(errno));
        return;
    }
    drm_prime_handle back{};
    back.handle = import.Handle();
    back.flags = DRM_CLOEXEC | DRM_RDWR;
    if (Xioctl(drm, DRM_IOCTL_PRIME_HANDLE_TO_FD, &back) != 0) {
        gVerdict.Fail(what, "PRIME_HANDLE_TO_FD refused: %s", std::strerror(errno));
        return;
    }
    Fd again(back.fd);
    bool same = SameInode(again.Get(), b->GetSharedFd());
    void* map = ::mmap(nullptr, b->GetSize(), PROT_READ, MAP_SHARED, again.Get(), 0);
    bool equal = map != MAP_FAILED && std::memcmp(map, b->GetApva(), b->GetSize()) == 0;
    if (map != MAP_FAILED) {
        ::munmap(map, b->GetSize());
    }
    std::printf("vgem: imported the library's DMA-buf (%lu bytes) as handle %u; re-export %s, %s\n",
                static_cast<unsigned long>(b->GetSize()), import.Handle(), same ? "the same inode" : "ANOTHER inode",
                equal ? "the same bytes" : "OTHER bytes");
    if (!same || !equal) {
        gVerdict.Fail(what, "the re-export is %s with %s", same ? "the same DMA-buf" : "another DMA-buf",
                      equal ? "the same bytes" : "other bytes");
    }
}

// CacheInvalidate with a device still writing (a vgem write fence that
// another thread signals after kDeviceBusy) must not return before it.
void FenceHoldsInvalidate(int drm, uint32_t width, uint32_t height, const char* road)
{
    std::string what = std::string("vgem fence, ") + road;
    BufferRef b = CameraBufferOperator::AllocCamBuffer(width, height, 269, kCpu, "vgem-fence");
    if (b == nullptr || b->GetApva() == nullptr) {
        gVerdict.Fail(what, "the library allocated no buffer");
        return;
    }
    Import import(drm, b->GetSharedFd());
    drm_vgem_fence_attach attach{};
    attach.handle = import.Handle();
    attach.flags = kVgemFenceWrite;
    if (!import.Ok() || Xioctl(drm, DRM_IOCTL_VGEM_FENCE_ATTACH, &attach) != 0) {
        gVerdict.Fail(what, "vgem attached no fence: %s", std::strerror(errno));
        return;
    }
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point signalled;
    std::thread device([&] {
        std::this_thread::sleep_for(kDeviceBusy);
        signalled = std::chrono::steady_clock::now();
        drm_vgem_fence_signal signal{attach.out_fence, 0};
        Xioctl(drm, DRM_IOCTL_VGEM_FENCE_SIGNAL, &signal);
    });
    int32_t status = b->CacheInvalidate();
    auto returned = std::chrono::steady_clock::now();
    device.join();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(returned - start);
    std::printf("vgem fence, %s (%lu bytes): CacheInvalidate returned %d after %ld ms, the fence was signalled "
                "after %ld ms\n",
                road, static_cast<unsigned long>(b->GetSize()), status, static_cast<long>(waited.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(signalled - start).count()));
    if (status != 0 || waited < kAtLeast || returned < signalled) {
        gVerdict.Fail(what, "CacheInvalidate returned %d after %ld ms, before the device's fence", status,
                      static_cast<long>(waited.count()));
    }
}

}  // namespace

void VkmsShowsHandle(KernelLane::Verdict& verdict);

int main()
{
    CameraBufferOperator::AllocCamBuffer(64, 64, 269, kCpu, "warm-up");
    Fd vgem = KernelLane::OpenDrm("vgem");
    if (vgem.Get() >= 0) {
        KernelLane::Leftovers before;
        VgemReexport(vgem.Get());
        // Below 5 MiB the library walks the lines itself; from 5 MiB on the kernel does.
        FenceHoldsInvalidate(vgem.Get(), 1280, 720, "user-space line loop");
        FenceHoldsInvalidate(vgem.Get(), 3840, 2160, "kernel road");
        before.Check(gVerdict, "vgem");
    } else {
        std::printf("vgem: not in this guest\n");
    }
    VkmsShowsHandle(gVerdict);
    std::printf("drm: %d failure(s)\n", gVerdict.Failures());
    return gVerdict.Failures() == 0 ? 0 : 1;
}
