// vkms, a real KMS driver, shows a library buffer: the graphics handle made
// from it gives the descriptor, pitch, offset and format that ADDFB2 takes,
// SETCRTC shows it on the Virtual connector, and the writeback connector
// (the Virtual one switched off: vkms refuses both on one CRTC) composes it
// into a second library buffer, equal after its invalidate.
#include <drm.h>
#include <drm_fourcc.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buffer_handle.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "camera_handle_adapter.h"
#include "drm_node.h"

namespace {

using HalCamera::CameraBufferOperator;
using KernelLane::Fd;
using KernelLane::Xioctl;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

// FindOutputs insists that the Virtual connector lists exactly this size, and both buffers are
// allocated with it, so the frame fills the screen unscaled.
constexpr uint32_t kWidth = 1024;  // vkms's preferred mode
constexpr uint32_t kHeight = 768;
constexpr uint64_t kCpu = HalCamera::UsageBit::SW_ACCESS;
constexpr int kFenceMs = 10000;
constexpr uint64_t kPrimaryPlane = 1;  // the value "Primary" of a plane's "type" property
// (80 - 56) / 4 is 6, so Framebuffer reads the offset from reserve[6].
constexpr int kOffsetWord = (80 - 56) / 4;  // the buffer's offset in its descriptor, among the handle's private words

// The graphics formats of the library's RGB codes, as DRM fourccs (both
// little-endian words: graphics "BGRA_8888" is bytes B, G, R, A): what a
// display client reading only the handle would choose.
uint32_t FourccOf(int32_t graphicsFormat)
{
    switch (graphicsFormat) {
        case 3:
            return DRM_FORMAT_RGB565;
        case 11:
            return DRM_FORMAT_XBGR8888;
        case 12:
            return DRM_FORMAT_ABGR8888;
        case 20:
            return DRM_FORMAT_ARGB8888;
        default:
            return 0;
    }
}

// DRM's request structs carry user pointers as 64-bit integers. Going through uintptr_t widens a
// 32-bit address without sign extension. What p points to must live until the ioctl returns.
template <typename T>
uint64_t Ptr(T* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The object's properties by name, with their values.
std::map<std::string, std::pair<uint32_t, uint64_t>> Properties(int fd, uint32_t object, uint32_t type)
{
    // The first call passes no arrays and learns the count; the second fills ids and values, which
    // share an index. If either is refused the map is empty, and a property whose name cannot be
    // read is left out.
    std::map<std::string, std::pair<uint32_t, uint64_t>> found;
    drm_mode_obj_get_properties query{};
    query.obj_id = object;
    query.obj_type = type;
    if (Xioctl(fd, DRM_IOCTL_MODE_OBJ_GETPROPERTIES, &query) != 0) {
        return found;
    }
    std::vector<uint32_t> ids(query.count_props);
    std::vector<uint64_t> values(query.count_props);
    query.props_ptr = Ptr(ids.data());
    query.prop_values_ptr = Ptr(values.data());
    if (Xioctl(fd, DRM_IOCTL_MODE_OBJ_GETPROPERTIES, &query) != 0) {
        return found;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        drm_mode_get_property property{};
        property.prop_id = ids[i];
        if (Xioctl(fd, DRM_IOCTL_MODE_GETPROPERTY, &property) == 0) {
            found[property.name] = {ids[i], values[i]};
        }
    }
    return found;
}

// An id of 0 means "not found", since KMS gives no object that id. A zeroed mode likewise means
// that no listed mode had the wanted size.
struct Outputs {
    uint32_t crtc = 0;
    uint32_t plane = 0;
    uint32_t virtualConnector = 0;
    uint32_t writeback = 0;
    drm_mode_modeinfo mode{};
    std::vector<uint32_t> planeFormats;
};

bool FindOutputs(int fd, Outputs& out)
{
    drm_mode_card_res res{};
    if (Xioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0) {
        return false;
    }
    // The first call left its counts in res, and the kernel writes a list wherever the count has
    // room for it. So encoders and framebuffers need arrays too, although nothing here reads them:
    // a null pointer beside a non-zero count would fail with EFAULT.
    std::vector<uint32_t> crtcs(res.count_crtcs), connectors(res.count_connectors), encoders(res.count_encoders),
        fbs(res.count_fbs);
    res.crtc_id_ptr = Ptr(crtcs.data());
    res.connector_id_ptr = Ptr(connectors.data());
    res.encoder_id_ptr = Ptr(encoders.data());
    res.fb_id_ptr = Ptr(fbs.data());
    if (Xioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) != 0 || crtcs.empty()) {
        return false;
    }
    out.crtc = crtcs[0];
    for (uint32_t id : connectors) {
        drm_mode_get_connector c{};
        c.connector_id = id;
        if (Xioctl(fd, DRM_IOCTL_MODE_GETCONNECTOR, &c) != 0) {
            continue;
        }
        std::vector<drm_mode_modeinfo> modes(c.count_modes);
        // A fresh request keeps the property and encoder counts at zero, so that the kernel copies
        // the modes alone. Reusing c would pair its non-zero counts with null pointers.
        drm_mode_get_connector again{};
        again.connector_id = id;
        again.count_modes = c.count_modes;
        again.modes_ptr = Ptr(modes.data());
        if (Xioctl(fd, DRM_IOCTL_MODE_GETCONNECTOR, &again) != 0) {
            continue;
        }
        if (c.connector_type == DRM_MODE_CONNECTOR_WRITEBACK) {
            out.writeback = id;
        } else if (c.connector_type == DRM_MODE_CONNECTOR_VIRTUAL) {
            out.virtualConnector = id;
            // Several modes can share a size and differ in refresh rate; the last match wins.
            // Without a match out.mode stays zeroed, and the final check turns that into a
            // failure.
            for (const drm_mode_modeinfo& m : modes) {
                if (m.hdisplay == kWidth && m.vdisplay == kHeight) {
                    out.mode = m;
                }
            }
        }
    }
    drm_mode_get_plane_res planes{};
    if (Xioctl(fd, DRM_IOCTL_MODE_GETPLANERESOURCES, &planes) != 0) {
        return false;
    }
    std::vector<uint32_t> planeIds(planes.count_planes);
    planes.plane_id_ptr = Ptr(planeIds.data());
    if (Xioctl(fd, DRM_IOCTL_MODE_GETPLANERESOURCES, &planes) != 0) {
        return false;
    }
    for (uint32_t id : planeIds) {
        // Indexing adds a zero entry when "type" is absent, and 0 is not kPrimaryPlane, so a plane
        // whose properties cannot be read is skipped like an overlay.
        if (Properties(fd, id, DRM_MODE_OBJECT_PLANE)["type"].second != kPrimaryPlane) {
            continue;
        }
        drm_mode_get_plane p{};
        p.plane_id = id;
        if (Xioctl(fd, DRM_IOCTL_MODE_GETPLANE, &p) != 0) {
            continue;
        }
        // p now holds the format count from the first GETPLANE, so the same struct can go back
        // with an array of that size. The plane counts as found once the second call has filled
        // the list.
        out.planeFormats.resize(p.count_format_types);
        p.format_type_ptr = Ptr(out.planeFormats.data());
        if (Xioctl(fd, DRM_IOCTL_MODE_GETPLANE, &p) == 0) {
            out.plane = id;
            break;
        }
    }
    return out.plane != 0 && out.virtualConnector != 0 && out.writeback != 0 && out.mode.hdisplay == kWidth;
}

// A framebuffer over a library buffer, from its graphics handle alone.
class Framebuffer {
public:
    // Each step needs the one before it, so the constructor stops at the first refusal and leaves
    // id at 0; callers test id. The drm descriptor is borrowed and must outlive the object,
    // because the destructor uses it.
    Framebuffer(int drm, const BufferRef& b) : m_drm(drm)
    {
        const BufferHandle* h = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(b, "vkms");
        if (h == nullptr) {
            return;
        }
        handleFourcc = FourccOf(h->format);
        HalCamera::FourccRequest request{b->GetFormat(), b->GetWidth(), b->GetHeight(), b->GetUsage()};
        fourcc = HalCamera::DrmFourcc(request).fourcc;
        drm_prime_handle prime{};
        prime.fd = h->fd;
        if (Xioctl(drm, DRM_IOCTL_PRIME_FD_TO_HANDLE, &prime) != 0) {
            error = errno;
            return;
        }
        // Kept before ADDFB2 is tried, so that the destructor closes the GEM handle even when the
        // framebuffer is refused.
        m_gem = prime.handle;
        drm_mode_fb_cmd2 fb{};
        fb.width = static_cast<uint32_t>(h->width);
        fb.height = static_cast<uint32_t>(h->height);
        fb.pixel_format = fourcc;
        fb.handles[0] = m_gem;
        fb.pitches[0] = static_cast<uint32_t>(h->stride);
        fb.offsets[0] = static_cast<uint32_t>(h->reserve[kOffsetWord]);
        pitch = fb.pitches[0];
        if (Xioctl(drm, DRM_IOCTL_MODE_ADDFB2, &fb) != 0) {
            error = errno;
            return;
        }
        id = fb.fb_id;
    }
    ~Framebuffer()
    {
        // Removing a framebuffer also takes it off a plane that still shows it, so the source
        // buffer leaves the screen when ShowAndWriteBack returns.
        if (id != 0) {
            Xioctl(m_drm, DRM_IOCTL_MODE_RMFB, &id);
        }
        if (m_gem != 0) {
            drm_gem_close close{};
            close.handle = m_gem;
            Xioctl(m_drm, DRM_IOCTL_GEM_CLOSE, &close);
        }
    }
    // A copy would remove the same framebuffer and close the same GEM handle a second time. PRIME
    // also gives one handle per DMA-buf and DRM descriptor, so two live objects over one buffer
    // would share a handle that the first to go closes.
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    uint32_t id = 0;
    uint32_t fourcc = 0;        // the library's table's, for the buffer's code
    uint32_t handleFourcc = 0;  // the handle's graphics format's; 0 for a format not listed above
    uint32_t pitch = 0;
    // The errno of the PRIME import or of ADDFB2. It stays 0 when no graphics handle could be
    // made, so test id, not error, for success.
    int error = 0;

private:
    int m_drm;
    uint32_t m_gem = 0;
};

// One atomic request: (object, property, value) triples grouped by object.
class Atomic {
public:
    explicit Atomic(int fd) : m_fd(fd) {}
    // Looks the name up on the object itself, because property ids are assigned by the kernel at
    // run time. An unknown name is remembered, and Commit then refuses the whole request instead
    // of sending it without that setting.
    void Set(uint32_t object, uint32_t type, const char* name, uint64_t value)
    {
        auto props = Properties(m_fd, object, type);
        if (props.count(name) == 0) {
            m_missing = name;
            return;
        }
        m_sets[object].push_back({props[name].first, value});
    }
    // 0, or the errno of the refusal (ENOENT for a property the object lacks).
    int Commit()
    {
        if (!m_missing.empty()) {
            return ENOENT;
        }
        // The kernel reads props and values as one flat run, cut up by counts. The writeback
        // request below has one setting for the Virtual connector, three for the writeback
        // connector and two for the CRTC: 3 objects, and 6 entries in props and in values.
        std::vector<uint32_t> objects, counts, props;
        std::vector<uint64_t> values;
        for (auto& [object, sets] : m_sets) {
            objects.push_back(object);
            counts.push_back(static_cast<uint32_t>(sets.size()));
            for (auto& [prop, value] : sets) {
                props.push_back(prop);
                values.push_back(value);
            }
        }
        drm_mode_atomic request{};
        // Rerouting connectors and setting MODE_ID or ACTIVE can need a full modeset, which the
        // kernel refuses without this flag.
        request.flags = DRM_MODE_ATOMIC_ALLOW_MODESET;
        request.count_objs = static_cast<uint32_t>(objects.size());
        request.objs_ptr = Ptr(objects.data());
        request.count_props_ptr = Ptr(counts.data());
        request.props_ptr = Ptr(props.data());
        request.prop_values_ptr = Ptr(values.data());
        return Xioctl(m_fd, DRM_IOCTL_MODE_ATOMIC, &request) == 0 ? 0 : errno;
    }
    const std::string& Missing() const { return m_missing; }

private:
    int m_fd;
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> m_sets;
    std::string m_missing;
};

// Opaque pixels: vkms blends, so any alpha below full would change the colour.
void FillOpaque(const BufferRef& b, uint32_t fourcc)
{
    uint8_t* p = static_cast<uint8_t*>(b->GetApva());
    for (uint64_t i = 0; i < b->GetSize(); ++i) {
        // i * 29 alone repeats every 256 bytes, so rows at a pitch of 4096 would all look alike
        // and a shifted row would go unnoticed. i >> 9 grows by 8 per such row and tells
        // neighbours apart.
        p[i] = static_cast<uint8_t>((i * 29) ^ (i >> 9));
        if (fourcc == DRM_FORMAT_ARGB8888 && i % 4 == 3) {
            p[i] = 0xFF;
        }
    }
}

// How many pixels of the written-back frame differ from the shown one, and
// how many only by vkms's own rounding: its RGB565 writeback truncates where
// its read rounds, so a channel may come back one step low. A wrong pitch or
// offset moves whole rows, far beyond that.
struct Comparison {
    uint32_t differ = 0;
    uint32_t oneStepLow = 0;
};

Comparison Compare(const BufferRef& shown, const BufferRef& written, uint32_t fourcc)
{
    Comparison c;
    uint32_t bytes = fourcc == DRM_FORMAT_RGB565 ? 2 : 4;
    for (uint32_t row = 0; row < kHeight; ++row) {
        // Each buffer is walked by its own stride, and kWidth pixels are compared per row, so
        // padding at the row ends does not count.
        const uint8_t* a = static_cast<const uint8_t*>(shown->GetApva()) + size_t{row} * shown->GetByteStride();
        const uint8_t* b = static_cast<const uint8_t*>(written->GetApva()) + size_t{row} * written->GetByteStride();
        for (uint32_t x = 0; x < kWidth; ++x, a += bytes, b += bytes) {
            if (std::memcmp(a, b, bytes) == 0) {
                continue;
            }
            // Starts false for 4-byte pixels, so there any difference counts in full and the
            // 16-bit values below do not matter.
            bool rounding = bytes == 2;
            uint16_t pa = static_cast<uint16_t>(a[0] | a[1] << 8);
            uint16_t pb = static_cast<uint16_t>(b[0] | b[1] << 8);
            // Blue, green and red of RGB565; green has 6 bits, the others 5. Shown 0x7BEF and
            // written 0x7BEE differ by 1 in blue (15 to 14), which is rounding; written 0x7BF0
            // gives -1 and counts as a difference.
            for (int shift : {0, 5, 11}) {
                int mask = shift == 5 ? 0x3F : 0x1F;
                int d = ((pa >> shift) & mask) - ((pb >> shift) & mask);
                rounding = rounding && (d == 0 || d == 1);
            }
            ++(rounding ? c.oneStepLow : c.differ);
        }
    }
    return c;
}

// Runs one format through the whole road. The buffers are declared before their framebuffers, so
// on any return the framebuffers are removed first, while the memory they describe is still held.
void ShowAndWriteBack(int fd, const Outputs& out, uint32_t code, KernelLane::Verdict& verdict)
{
    std::string what = "vkms " + std::to_string(code);
    BufferRef shown = CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, code, kCpu, "vkms-shown");
    BufferRef written = CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, code, kCpu, "vkms-writeback");
    if (shown == nullptr || written == nullptr || shown->GetApva() == nullptr) {
        verdict.Fail(what, "the library allocated no buffer");
        return;
    }
    Framebuffer source(fd, shown);
    // A fourcc's letters lie in memory order in a little-endian word, with no terminator; hence
    // the explicit length here and the %.4s below.
    std::string fourcc = std::string(reinterpret_cast<const char*>(&source.fourcc), 4);
    what += " (" + fourcc + ")";
    if (source.handleFourcc != 0 && source.handleFourcc != source.fourcc) {
        verdict.Fail(what, "the handle's graphics format gives %.4s, the library's table %.4s",
                     reinterpret_cast<const char*>(&source.handleFourcc), fourcc.c_str());
    }
    bool planeTakes = false;
    for (uint32_t f : out.planeFormats) {
        planeTakes = planeTakes || f == source.fourcc;
    }
    // Tested before source.id, so that a format vkms cannot show is reported without counting as a
    // failure, even when ADDFB2 refused it.
    if (!planeTakes) {
        std::printf("vkms: %s: vkms's plane has no such format; ADDFB2 %s\n", what.c_str(),
                    source.id == 0 ? std::strerror(source.error) : "took it");
        return;
    }
    if (source.id == 0) {
        verdict.Fail(what, "ADDFB2 refused the handle's pitch %u: %s", source.pitch, std::strerror(source.error));
        return;
    }
    FillOpaque(shown, source.fourcc);
    // Writes the CPU's cached pixels back to memory before the display side reads them.
    shown->CacheClean();
    drm_mode_modeinfo mode = out.mode;
    uint32_t connector = out.virtualConnector;
    // This legacy call puts the source on the CRTC's primary plane. The atomic commit below sets
    // no plane property, so the plane keeps this framebuffer, and that is the frame the writeback
    // composes.
    drm_mode_crtc set{};
    set.set_connectors_ptr = Ptr(&connector);
    set.count_connectors = 1;
    set.crtc_id = out.crtc;
    set.fb_id = source.id;
    set.mode = mode;
    set.mode_valid = 1;
    if (Xioctl(fd, DRM_IOCTL_MODE_SETCRTC, &set) != 0) {
        verdict.Fail(what, "SETCRTC refused the framebuffer: %s", std::strerror(errno));
        return;
    }
    Framebuffer target(fd, written);
    if (target.id == 0) {
        verdict.Fail(what, "ADDFB2 refused the writeback buffer: %s", std::strerror(target.error));
        return;
    }
    drm_mode_create_blob blob{};
    blob.data = Ptr(&mode);
    blob.length = sizeof(mode);
    // The kernel stores a 32-bit fence descriptor here during the commit, so the variable must
    // have that width and stay alive until the commit returns.
    int32_t fence = -1;
    int refused = Xioctl(fd, DRM_IOCTL_MODE_CREATEPROPBLOB, &blob) == 0 ? 0 : errno;
    if (refused == 0) {
        Atomic commit(fd);
        // Both connector changes go in one request, so the CRTC is never asked to drive the two
        // together.
        commit.Set(out.virtualConnector, DRM_MODE_OBJECT_CONNECTOR, "CRTC_ID", 0);
        commit.Set(out.writeback, DRM_MODE_OBJECT_CONNECTOR, "CRTC_ID", out.crtc);
        commit.Set(out.writeback, DRM_MODE_OBJECT_CONNECTOR, "WRITEBACK_FB_ID", target.id);
        commit.Set(out.writeback, DRM_MODE_OBJECT_CONNECTOR, "WRITEBACK_OUT_FENCE_PTR", Ptr(&fence));
        commit.Set(out.crtc, DRM_MODE_OBJECT_CRTC, "MODE_ID", blob.blob_id);
        commit.Set(out.crtc, DRM_MODE_OBJECT_CRTC, "ACTIVE", 1);
        refused = commit.Commit();
        // Gives up this program's reference whether or not the commit was taken; after a
        // successful commit the CRTC's state holds its own.
        drm_mode_destroy_blob destroy{blob.blob_id};
        Xioctl(fd, DRM_IOCTL_MODE_DESTROYPROPBLOB, &destroy);
    }
    Fd outFence(fence);
    // A finished commit does not mean a finished frame: the pixels are complete when this fence
    // signals. poll ignores a negative descriptor, so a missing fence ends in the timeout and is
    // reported too.
    pollfd done{outFence.Get(), POLLIN, 0};
    if (refused != 0 || ::poll(&done, 1, kFenceMs) != 1) {
        verdict.Fail(what, "the writeback commit %s", refused != 0 ? std::strerror(refused) : "never signalled");
        return;
    }
    // Must follow the fence: lines dropped earlier could be loaded again with bytes from before
    // the writeback, and Compare would read those.
    if (written->CacheInvalidate() != 0) {
        verdict.Fail(what, "CacheInvalidate of the written-back buffer failed");
        return;
    }
    Comparison c = Compare(shown, written, source.fourcc);
    std::printf("vkms: %s %ux%u pitch %u: ADDFB2 and SETCRTC took the handle; writeback: %u of %u pixels differ "
                "(%u more one step low, vkms's rounding)\n",
                what.c_str(), kWidth, kHeight, source.pitch, c.differ, kWidth * kHeight, c.oneStepLow);
    if (c.differ != 0) {
        verdict.Fail(what, "%u pixels of the written-back frame differ from the shown one", c.differ);
    }
}

}  // namespace

void VkmsShowsHandle(KernelLane::Verdict& verdict)
{
    // Taken before the device is opened, so that the descriptor set recorded here does not contain
    // it.
    KernelLane::Leftovers before;
    {
        // The inner block closes this descriptor before the check at the end, which would
        // otherwise report it as left behind.
        Fd vkms = KernelLane::OpenDrm("vkms");
        if (vkms.Get() < 0) {
            std::printf("vkms: not in this guest\n");
            return;
        }
        // The order matters: the kernel refuses the writeback capability to a client that has not
        // taken the atomic one. Without universal planes the primary plane is not listed, and
        // without the last capability the writeback connector is not.
        for (uint64_t cap : {uint64_t{DRM_CLIENT_CAP_UNIVERSAL_PLANES}, uint64_t{DRM_CLIENT_CAP_ATOMIC},
                             uint64_t{DRM_CLIENT_CAP_WRITEBACK_CONNECTORS}}) {
            drm_set_client_cap set{cap, 1};
            if (Xioctl(vkms.Get(), DRM_IOCTL_SET_CLIENT_CAP, &set) != 0) {
                verdict.Fail("vkms", "client capability %lu refused: %s", static_cast<unsigned long>(cap),
                             std::strerror(errno));
                return;
            }
        }
        Outputs out;
        if (!FindOutputs(vkms.Get(), out)) {
            verdict.Fail("vkms", "no CRTC, primary plane, Virtual and writeback connectors with a %ux%u mode", kWidth,
                         kHeight);
            return;
        }
        size_t count = 0;
        const HalCamera::FormatFourccs* rows = HalCamera::FormatFourccTable(count);
        for (size_t i = 0; i < count; ++i) {
            HalCamera::FourccRequest request{rows[i].code, kWidth, kHeight, kCpu};
            // Codes without a DRM fourcc at this size and usage are passed over, as there is no
            // pixel format to give ADDFB2.
            if (HalCamera::DrmFourcc(request).fourcc != 0) {
                ShowAndWriteBack(vkms.Get(), out, rows[i].code, verdict);
            }
        }
    }
    before.Check(verdict, "vkms");
}
