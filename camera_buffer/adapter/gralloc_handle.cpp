#include "adapter/gralloc_handle.h"

#include <mutex>
#include <new>

#include "adapter/gralloc_info_adapter.h"
#include "buffer.h"
#include "cam_image_util.h"
#include "log/hal_log.h"
#include "monitor/monitor_registry.h"
#include "usage.h"

HAL_LOG_TAG("GrallocHandle");

namespace HalCamera {
namespace {

// Private words of the record, by byte offset.
constexpr size_t PIXEL_STRIDE = 60;
constexpr size_t DATA_OFFSET = 80;
constexpr size_t U_STRIDE = 84;
constexpr size_t V_STRIDE = 88;
constexpr size_t U_OFFSET = 92;
constexpr size_t V_OFFSET = 96;
constexpr size_t DEFAULT_DEVICE_ADDRESS = 124;
constexpr size_t IOVA_SIZE = 128;
constexpr size_t QUZO_FIRST = 216;  // fourteen compressed-layout words from here
constexpr int32_t COMPRESSED_MARKER = 7;

int32_t Word(uint64_t value)
{
    // Keeps the low 32 bits and their pattern: 0x123456789 becomes 0x23456789, and 0xC0000000 is
    // stored as a negative number that reads back unchanged as unsigned.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// What the handle names on the default camera device: an address and the
// size behind it. A buffer cut or cloned from another names its own bytes,
// inside its root's mapping; any other its own table entry and mapping size.
// The address is 0 when there is none or the buffer is no buffer of this
// library.
struct DefaultDeviceView {
    uint64_t address = 0;
    uint64_t size = 0;
};

DefaultDeviceView DefaultDeviceViewOf(ICameraBuffer& cameraBuffer)
{
    DefaultDeviceView view;
    // The size query maps the buffer on first use: read the address after it.
    view.size = cameraBuffer.GetIovaSize();
    // For a buffer of another type the address stays 0, while the size already queried is
    // returned.
    const Buffer* buffer = dynamic_cast<const Buffer*>(&cameraBuffer);
    if (buffer == nullptr) {
        return view;
    }
    // A set m_parent marks a buffer cut or cloned from another. Its size replaces the mapping size
    // read above, so that address and size cover the same bytes.
    if (buffer->m_parent != nullptr) {
        view.address = cameraBuffer.GetIova(CAMERA_DEVICE_DEFAULT, 0, false);
        view.size = cameraBuffer.GetSize();
        return view;
    }
    // The table is read directly here, so the buffer's mutex is held for the lookup. The size
    // query above is made before the lock is taken.
    std::lock_guard<FfrtMutex> lock(buffer->m_mutex);
    auto entry = buffer->m_iovaMap.find(CAMERA_DEVICE_DEFAULT);
    view.address = (entry != buffer->m_iovaMap.end()) ? entry->second : 0;
    return view;
}

}  // namespace

GrallocHandle::GrallocHandle(std::shared_ptr<ICameraBuffer> cameraBuffer, const std::string& requestor)
    : m_requestor(requestor)
{
    CAM_CHECK_RETURN("GrallocHandle<30>", cameraBuffer == nullptr);
    std::unique_ptr<HandleRecord> record(new (std::nothrow) HandleRecord());
    if (record == nullptr) {
        CAM_LOGE("GrallocHandle<34>: failed to alloc priv handle");
        return;
    }
    m_record = std::move(record);
    Fill(*cameraBuffer);
    MonitorRegistry::Instance()->AddMonitorGrallocHandle(*this, cameraBuffer, requestor);
}

GrallocHandle::~GrallocHandle()
{
    if (m_record != nullptr) {
        MonitorRegistry::Instance()->DelMonitorGrallocHandle(*this, m_requestor);
    }
}

void GrallocHandle::Fill(ICameraBuffer& cameraBuffer)
{
    HandleRecord& record = *m_record;
    BufferHandle* header = record.Handle();
    uint64_t usage = cameraBuffer.GetUsage();
    // The descriptor number is stored as returned; this class neither duplicates nor closes it.
    header->fd = cameraBuffer.GetSharedFd();
    record.SetWord<HandleRecord::ATTR_FD_OFFSET>(cameraBuffer.GetShareAttrFd());
    header->width = Word(cameraBuffer.GetWidth());
    // The public stride is in bytes and the private word below holds the other stride. An unpadded
    // row of 256 pixels at 4 bytes each gives 1024 here and 256 there.
    header->stride = Word(cameraBuffer.GetByteStride());
    record.SetWord<PIXEL_STRIDE>(Word(cameraBuffer.GetStride()));
    header->height = Word(cameraBuffer.GetHeight());
    header->size = Word(cameraBuffer.GetSize());
    // The format is converted in two steps, first within the camera formats and then to the
    // gralloc value, and both steps depend on the camera usage. That is why the unconverted usage
    // is kept in a local.
    header->format = GrallocInfoAdapter::ConvertFormatFromHal(
        CamImageUtil::ConvertFormat(cameraBuffer.GetFormat(), usage), usage, m_requestor);
    header->usage = GrallocInfoAdapter::ConvertUsageFromHal(usage, m_requestor);
    // Address and size are fetched together, so the two words below describe the same view.
    const DefaultDeviceView device = DefaultDeviceViewOf(cameraBuffer);
    record.SetWord<DEFAULT_DEVICE_ADDRESS>(Word(device.address));
    record.SetWord<IOVA_SIZE>(Word(device.size));
    record.SetWord<DATA_OFFSET>(Word(cameraBuffer.GetOffset()));
    record.SetWord<U_STRIDE>(Word(cameraBuffer.GetUStride()));
    record.SetWord<V_STRIDE>(Word(cameraBuffer.GetVStride()));
    record.SetWord<U_OFFSET>(Word(cameraBuffer.GetUOffset()));
    record.SetWord<V_OFFSET>(Word(cameraBuffer.GetVOffset()));
    // Offsets are in bytes, so the words lie 4 apart, from 216 up to 268. They are filled for
    // every buffer, compressed or not.
    record.SetWord<QUZO_FIRST + 0>(Word(cameraBuffer.GetQuzoBlockType()));
    record.SetWord<QUZO_FIRST + 4>(Word(cameraBuffer.GetQuzoHeaderYAddr()));
    record.SetWord<QUZO_FIRST + 8>(Word(cameraBuffer.GetQuzoHeaderYOffset()));
    record.SetWord<QUZO_FIRST + 12>(Word(cameraBuffer.GetQuzoHeaderYStride()));
    record.SetWord<QUZO_FIRST + 16>(Word(cameraBuffer.GetQuzoPayloadYAddr()));
    record.SetWord<QUZO_FIRST + 20>(Word(cameraBuffer.GetQuzoPayloadYOffset()));
    record.SetWord<QUZO_FIRST + 24>(Word(cameraBuffer.GetQuzoPayloadYStride()));
    record.SetWord<QUZO_FIRST + 28>(Word(cameraBuffer.GetQuzoHeaderCAddr()));
    record.SetWord<QUZO_FIRST + 32>(Word(cameraBuffer.GetQuzoHeaderCOffset()));
    record.SetWord<QUZO_FIRST + 36>(Word(cameraBuffer.GetQuzoHeaderCStride()));
    record.SetWord<QUZO_FIRST + 40>(Word(cameraBuffer.GetQuzoPayloadCAddr()));
    record.SetWord<QUZO_FIRST + 44>(Word(cameraBuffer.GetQuzoPayloadCOffset()));
    record.SetWord<QUZO_FIRST + 48>(Word(cameraBuffer.GetQuzoPayloadCStride()));
    record.SetWord<QUZO_FIRST + 52>(Word(cameraBuffer.GetQuzoScramble()));
    // Only the marker depends on the usage bit; without it the word keeps what the record's
    // construction gave it.
    if ((usage & UsageBit::QUZO_CONTENT) != 0) {
        record.SetWord<HandleRecord::COMPRESSION_OFFSET>(COMPRESSED_MARKER);
    }
}

}  // namespace HalCamera
