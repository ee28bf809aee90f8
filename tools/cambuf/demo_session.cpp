/*
 * Runs the demo's steps against the buffer library and the simulator, printing and counting a
 * check for each result. Buffers live in members because later steps build on earlier ones:
 * preview-0 is filled with a known byte pattern, then imported, packed, cloned and split, and
 * those views are later mapped and cache-maintained. Check ties a failure to the errors the
 * library logged since the previous check. Nothing held in a member is dropped until ReleaseAll,
 * so the caller can inspect what is held after Run.
 */
#include "demo_session.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "camera_buffer_device.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "camera_buffer_usage.h"
#include "demo_description.h"
#include "frame_file.h"
#include "frame_view.h"

namespace Cambuf {
namespace {

using HalCamera::CameraBufferMonitorApi;
using HalCamera::CameraBufferOperator;
using HalCamera::OK;

constexpr uint32_t FORMAT_NV21 = 269;  // YUV 4:2:0 semi-planar
constexpr uint32_t FORMAT_RAW16 = 274;
constexpr uint32_t FORMAT_RGBA = 261;
constexpr uint64_t USAGE_CPU_READ = HalCamera::UsageBit::SW_READ_OFTEN;
constexpr uint64_t USAGE_CONTIGUOUS = HalCamera::UsageBit::CONTIGUOUS;
// The check texts in MapAddresses and AllocateRaw spell out device numbers 256 and 258, so a
// change of either constant needs those texts changed too.
constexpr uint32_t DEFAULT_DEVICE = HalCamera::CAMERA_DEVICE_DEFAULT;
constexpr uint32_t ISP_DEVICE = HalCamera::CAMERA_DEVICE_2;
constexpr uint64_t PAGE = 4096;
// The smallest preview allowed, 640x480, has at least 640 * 240 = 153600 chroma bytes, so a range
// of 65536 fits into its chroma plane.
constexpr uint64_t RANGE = 64 * 1024;

// The product is cut to eight bits: bytes 0, 1 and 2 are 7, 38 and 69, and byte 9 is 286 - 256 =
// 30. Neighbouring bytes always differ.
uint8_t PatternByte(uint64_t i)
{
    return static_cast<uint8_t>(i * 31 + 7);
}

// bytes points at the first byte to compare, while from is that byte's position in the pattern. A
// view that starts inside preview-0 therefore passes its own address together with its offset. A
// count of 0 gives true; bytes must not be null otherwise.
bool HasPattern(const uint8_t* bytes, uint64_t from, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (bytes[i] != PatternByte(from + i)) {
            return false;
        }
    }
    return true;
}

// The longest result, 0x and 16 digits, takes 19 bytes with its terminator. Zero prints as plain
// 0, since the # flag adds no prefix to it.
std::string Hex(uint64_t value)
{
    char text[24] = {};
    std::snprintf(text, sizeof(text), "%#" PRIx64, value);
    return text;
}

}  // namespace

// Options, simulator and log are kept by reference and out as a bare pointer, so all four must
// outlive the session, its destructor included.
DemoSession::DemoSession(const DemoOptions& options, DevSim::Simulator& simulator, DemoLog& log, FILE* out)
    : m_options(options), m_simulator(simulator), m_log(log), m_out(out)
{
}

// Harmless after an explicit ReleaseAll: resetting empty pointers and clearing an empty vector do
// nothing.
DemoSession::~DemoSession()
{
    ReleaseAll();
}

// The order matters: the steps after the guard use m_previews[0] without testing it, and
// MapAddresses and MaintainCaches use the views made by ImportPackCloneSplit. The RAW step does
// not need a preview, so it runs before the guard.
void DemoSession::Run()
{
    AllocatePreviews();
    AllocateRaw();
    if (m_previews.empty() || m_previews[0] == nullptr) {
        Check(false, "the first preview buffer is needed for the rest of the session");
        return;
    }
    ImportPackCloneSplit();
    MapAddresses();
    MaintainCaches();
    CatchAForgottenClean();
    BlackenAndCheck();
    SerializeFrame();
    ShowGraphicsHandle();
    MapForNpu();
    ShowSecureMemory();
    CarveFramesFromAPool();
    FailOnPurpose();
}

void DemoSession::Section(const char* title)
{
    // Incremented before printing, so the first section is number 1.
    std::fprintf(m_out, "\n%d. %s\n", ++m_section, title);
}

// Returns ok unchanged, so that a caller can report a result and guard the code depending on it in
// one expression.
bool DemoSession::Check(bool ok, const std::string& what)
{
    ++m_result.checks;
    m_result.failures += ok ? 0 : 1;
    // A failure names the library's reason: what it logged as errors since the last check.
    std::string reason = ok ? "" : m_log.ErrorsSince(m_reasonMark);
    std::fprintf(m_out, "   %-4s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), reason.empty() ? "" : ": ",
                 reason.c_str());
    // The mark moves on after a passed check too. Errors logged by an earlier step, such as a
    // refusal that was asked for, are thus not given as the reason for a later failure.
    m_reasonMark = m_log.Mark();
    return ok;
}

// Keeps the highest of the samples taken, not a continuous maximum: a rise and fall between two
// calls goes unseen. A new step that makes buffers should call this while they are still held.
void DemoSession::NoteMonitorBytes()
{
    uint64_t bytes = CameraBufferMonitorApi::GetTotalAllocSize();
    m_result.peakMonitorBytes = bytes > m_result.peakMonitorBytes ? bytes : m_result.peakMonitorBytes;
}

// Looks the buffer up among the simulator's allocations by the id of its shared descriptor, not by
// the descriptor's number. Gives "-" when no allocation matches.
std::string DemoSession::HeapOf(const BufferRef& buffer) const
{
    DevSim::InodeId id = DevSim::IdOf(buffer->GetSharedFd());
    for (const DevSim::HeapAllocation& allocation : m_simulator.Allocations()) {
        if (allocation.buffer == id) {
            return allocation.heap;
        }
    }
    return "-";
}

// A failed allocation is already counted and printed as a failed check here, so callers just need
// to skip work on a null result and should not report it again.
DemoSession::BufferRef DemoSession::Alloc(uint32_t width, uint32_t height, uint32_t format, uint64_t usage,
                                          const std::string& name)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(width, height, format, usage, name);
    if (!Check(buffer != nullptr, "AllocCamBuffer " + name)) {
        return nullptr;
    }
    ++m_result.buffersMade;
    PrintBuffer(buffer);
    NoteMonitorBytes();
    return buffer;
}

void DemoSession::PrintBuffer(const BufferRef& buffer)
{
    std::fprintf(m_out, "        %-12s %5ux%-5u fmt %-4u %9" PRIu64 " bytes  stride %-5u heap %-12s cpu %s\n",
                 buffer->GetRequestorName().c_str(), buffer->GetWidth(), buffer->GetHeight(), buffer->GetFormat(),
                 buffer->GetSize(), buffer->GetStride(), HeapOf(buffer).c_str(),
                 buffer->GetApva() != nullptr ? "mapped" : "none");
}

void DemoSession::AllocatePreviews()
{
    Section("Preview buffers: YUV 4:2:0 (NV21) that the CPU reads");
    for (uint32_t i = 0; i < m_options.previewCount; ++i) {
        // A failed allocation is stored as null, which keeps index i in step with the name
        // preview-i. Users of the vector must test the entries beyond the first.
        m_previews.push_back(Alloc(m_options.previewWidth, m_options.previewHeight, FORMAT_NV21, USAGE_CPU_READ,
                                   "preview-" + std::to_string(i)));
    }
    if (!m_previews.empty() && m_previews[0] != nullptr) {
        auto* bytes = static_cast<uint8_t*>(m_previews[0]->GetApva());
        // The null test sits in the loop condition: without a CPU address nothing is written, and
        // the check below fails instead of reading through null.
        for (uint64_t i = 0; bytes != nullptr && i < m_previews[0]->GetSize(); ++i) {
            bytes[i] = PatternByte(i);
        }
        Check(bytes != nullptr && HasPattern(bytes, 0, m_previews[0]->GetSize()),
              "preview-0 written and read back through its CPU address");
    }
}

void DemoSession::AllocateRaw()
{
    Section("RAW capture buffer (16-bit samples) for the ISP, and a physically contiguous buffer");
    m_raw = Alloc(m_options.rawWidth, m_options.rawHeight, FORMAT_RAW16, 0, "capture-raw");
    // No else is needed, since Alloc has already reported a failure.
    if (m_raw != nullptr) {
        uint64_t onIsp = m_raw->GetIova(ISP_DEVICE, static_cast<uint32_t>(m_raw->GetSize()), true);
        Check(onIsp != 0, "capture-raw mapped on the ISP (device 258) at " + Hex(onIsp));
    }
    // The size is fixed and does not follow the options for preview and RAW.
    m_contiguous = Alloc(1280, 720, FORMAT_RGBA, USAGE_CONTIGUOUS | USAGE_CPU_READ, "contiguous");
}

// Builds every further view of preview-0 and compares it with the original, either by the byte
// pattern or by address. It must run while preview-0 still holds the pattern from
// AllocatePreviews. The views are kept in members for the mapping and cache steps.
void DemoSession::ImportPackCloneSplit()
{
    Section("Import a descriptor, pack a description, clone and split");
    const BufferRef& preview = m_previews[0];
    uint64_t size = preview->GetSize();

    // preview-0 keeps its descriptor; the import must go before it.
    m_imported =
        CameraBufferOperator::AllocCamBufferByFd(preview->GetSharedFd(), static_cast<uint32_t>(size), "imported");
    if (Check(m_imported != nullptr, "AllocCamBufferByFd over preview-0's descriptor, which stays with preview-0")) {
        ++m_result.buffersMade;
        Check(HasPattern(static_cast<uint8_t*>(m_imported->GetApva()), 0, size), "the import sees preview-0's bytes");
    }

    // Rounded down to a whole page, since a mapping has to start on a page boundary; the second
    // part takes the remainder. For 3110400 bytes, half is 379 * 4096 = 1552384 and 1558016 bytes
    // are left. The descriptor is duplicated below because the packed buffer closes the one it
    // gets, and preview-0 must keep its own.
    uint32_t half = static_cast<uint32_t>(size / 2 / PAGE * PAGE);
    // The packed buffer takes over this descriptor and closes it.
    DemoDescription description(*preview, ::dup(preview->GetSharedFd()), half, size - half);
    m_packed = CameraBufferOperator::PackCamBuffer(description, "packed");
    ++m_result.buffersMade;
    auto* packedBytes = static_cast<uint8_t*>(m_packed->GetApva());
    Check(packedBytes != nullptr && HasPattern(packedBytes, half, size - half),
          "PackCamBuffer of preview-0's second half (offset " + std::to_string(half) + ") reaches its bytes");

    m_clone = CameraBufferOperator::CloneCamBuffer(preview, "clone");
    if (Check(m_clone != nullptr, "CloneCamBuffer of preview-0")) {
        ++m_result.buffersMade;
        // Compares addresses, not contents: a copy with equal bytes at another address would fail.
        Check(m_clone->GetApva() == preview->GetApva() && m_clone->GetOffset() == preview->GetOffset(),
              "the clone describes the same bytes as preview-0");
    }

    // The chroma plane starts where luma ends, so its offset doubles as the luma length. With a
    // chroma offset of 2073600 in a buffer of 3110400 bytes, luma covers 0 to 2073599 and chroma
    // the remaining 1036800 bytes.
    uint64_t lumaBytes = preview->GetUOffset();
    HalCamera::InputBufInfo luma{
        preview->GetWidth(), preview->GetHeight(), FORMAT_NV21, USAGE_CPU_READ, preview->GetStride(), 0, lumaBytes, 0};
    // Width, height, format, usage and stride stay those of the whole frame; the two splits differ
    // in offset and size alone.
    HalCamera::InputBufInfo chroma = luma;
    chroma.offset = lumaBytes;
    chroma.size = size - lumaBytes;
    m_luma = CameraBufferOperator::SplitCamBuffer(preview, luma, "luma");
    m_chroma = CameraBufferOperator::SplitCamBuffer(preview, chroma, "chroma");
    // One check covers both planes, and they are added to the count together.
    if (Check(m_luma != nullptr && m_chroma != nullptr,
              "SplitCamBuffer of preview-0 into its luma and chroma planes")) {
        m_result.buffersMade += 2;
        Check(static_cast<uint8_t*>(m_chroma->GetApva()) == static_cast<uint8_t*>(preview->GetApva()) + lumaBytes,
              "the chroma plane starts " + std::to_string(lumaBytes) + " bytes into preview-0");
    }

    // With a single preview this is preview-0 itself. With more it can be null even though
    // preview-0 exists, hence the test.
    const BufferRef& last = m_previews.back();
    if (last != nullptr) {
        HalCamera::SubBufInfo thumbnail{320, 240, FORMAT_NV21, USAGE_CPU_READ, 0};
        m_thumbnail = CameraBufferOperator::SplitCamBufferEx(last, thumbnail, "thumbnail");
        if (Check(m_thumbnail != nullptr,
                  "SplitCamBufferEx: a 320x240 thumbnail laid out inside " + last->GetRequestorName())) {
            ++m_result.buffersMade;
            PrintBuffer(m_thumbnail);
        }
    }
    NoteMonitorBytes();
}

// Maps preview-0 first and uses its ISP address as the base for the others: the clone must give
// the same address, and the chroma split that address plus the chroma offset. If preview-0 is at
// 0x10000 and chroma starts at 0x4000, the split must answer 0x14000.
void DemoSession::MapAddresses()
{
    Section("Device addresses on two camera devices, and a physical address");
    const BufferRef& preview = m_previews[0];
    uint64_t onDefault = preview->GetIova(DEFAULT_DEVICE, 0, true);
    uint64_t onIsp = preview->GetIova(ISP_DEVICE, static_cast<uint32_t>(preview->GetSize()), true);
    Check(onDefault != 0 && onIsp != 0,
          "preview-0 mapped on device 256 at " + Hex(onDefault) + " and on device 258 at " + Hex(onIsp));
    // Asks with length 0 where the first request gave the full size; the answer must still be the
    // same address.
    Check(preview->GetIova(ISP_DEVICE, 0, true) == onIsp, "asking again gives the same address, no new mapping");
    // Either view can be null if its creation failed, which has been reported by then.
    if (m_chroma != nullptr && m_clone != nullptr) {
        Check(m_chroma->GetIova(ISP_DEVICE, 0, true) == onIsp + preview->GetUOffset(),
              "the chroma split's address is preview-0's plus its offset");
        Check(m_clone->GetIova(ISP_DEVICE, 0, true) == onIsp, "the clone's address is preview-0's");
    }
    Check(preview->GetIovaSize() != 0, "device mapping length " + std::to_string(preview->GetIovaSize()));
    if (m_contiguous != nullptr) {
        uint64_t phys = m_contiguous->GetPhyAddr();
        Check(phys != 0, "contiguous buffer at physical address " + Hex(phys));
    }
    std::fprintf(m_out, "        driver mappings live: %zu\n", m_simulator.MappingCount());
}

void DemoSession::MaintainCaches()
{
    Section("Cache maintenance, whole and by range");
    const BufferRef& preview = m_previews[0];
    Check(preview->CacheClean() == OK, "preview-0 cleaned for the devices");
    Check(preview->CacheInvalidate() == OK, "preview-0 invalidated for the CPU");
    Check(preview->CacheCleanLocal(0, RANGE) == OK, "preview-0 cleaned over its first 64 KiB");
    if (m_chroma != nullptr) {
        // The range counts from the start of the split, not of preview-0, so offset 0 here is the
        // first chroma byte.
        Check(m_chroma->CacheInvalidateLocal(0, RANGE) == OK, "the chroma split invalidated over its own first 64 KiB");
    }
    Check(m_packed->CacheClean() == OK, "the packed half cleaned over its own bytes");
}

// Works on preview-1, so preview-0 keeps its contents. With a single preview the step is skipped
// without counting a failure.
void DemoSession::BlackenAndCheck()
{
    Section("Blackening");
    if (m_previews.size() < 2 || m_previews[1] == nullptr) {
        std::fprintf(m_out, "        (needs a second preview buffer)\n");
        return;
    }
    const BufferRef& preview = m_previews[1];
    preview->BlackenBuffer();
    auto* bytes = static_cast<const uint8_t*>(preview->GetApva());
    // Widened to 64 bits before multiplying. Rows count with their padding, so at stride 1920 and
    // height 1080 the first 2073600 bytes must be 0x00. The bytes after them must be 0x80, the
    // neutral chroma value.
    uint64_t luma = static_cast<uint64_t>(preview->GetHeight()) * preview->GetStride();
    // Starts false without a CPU address, which skips the loop and fails the check. Otherwise the
    // loop stops at the first wrong byte.
    bool black = bytes != nullptr;
    for (uint64_t i = 0; black && i < preview->GetSize(); ++i) {
        black = bytes[i] == (i < luma ? 0x00 : 0x80);
    }
    Check(black, "preview-1 is black: " + std::to_string(luma) + " luma bytes 0x00, the rest 0x80");
}

namespace {

// Eight vertical bars (white, yellow, cyan, green, magenta, red, blue, black)
// in NV21: a luma plane, then V and U interleaved for each 2x2 block.
void PaintColourBars(HalCamera::ICameraBuffer& frame)
{
    struct Yuv {
        uint8_t y, u, v;
    };
    // Listed as Y, U, V, while the loop below stores V before U, as NV21 wants.
    static constexpr Yuv BARS[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                   {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    auto* bytes = static_cast<uint8_t*>(frame.GetApva());
    uint32_t width = frame.GetWidth();
    uint32_t height = frame.GetHeight();
    uint32_t lumaPitch = frame.GetByteStride();
    uint32_t chromaPitch = frame.GetUStride();
    uint8_t* chroma = bytes + frame.GetUOffset();
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            // Multiplying before dividing spreads the bars evenly: at width 1920 each takes 240
            // columns, so column 239 is in bar 0, column 240 in bar 1 and column 1919 in bar 7.
            // The index cannot reach 8, as column stays below width.
            const Yuv& bar = BARS[column * 8 / width];
            bytes[row * lumaPitch + column] = bar.y;
            // The top left pixel of each 2x2 block sets the chroma for all four. A V and U pair
            // takes two bytes for two columns, so the even column number is also the byte offset:
            // column 6 writes bytes 6 and 7 of chroma row row / 2.
            if (row % 2 == 0 && column % 2 == 0) {
                chroma[(row / 2) * chromaPitch + column] = bar.v;
                chroma[(row / 2) * chromaPitch + column + 1] = bar.u;
            }
        }
    }
}

}  // namespace

// Paints a frame, serialises it into memory, writes the record to a file and has that file turned
// into a PNG. Each stage needs the one before, so the first failure ends the step. It overwrites
// preview-1, or preview-0 when there is no second preview, so a step that relies on those contents
// has to come earlier.
void DemoSession::SerializeFrame()
{
    Section("A frame serialised into a file");
    const BufferRef& preview = m_previews.size() > 1 && m_previews[1] != nullptr ? m_previews[1] : m_previews[0];
    if (preview->GetApva() == nullptr) {
        Check(false, preview->GetRequestorName() + " has no CPU address to paint");
        return;
    }
    PaintColourBars(*preview);
    Check(preview->CacheClean() == OK, preview->GetRequestorName() + " painted with eight colour bars and cleaned");
    std::unique_ptr<zk::ISerializer> serializer = preview->GetSerializer();
    uint64_t size = 0;
    // The size is asked for first because the serialiser writes into memory that the caller
    // provides.
    serializer->GetSerializeSize(size);
    std::vector<uint8_t> record(size);
    zk::SerializeInfo info{record.data(), record.size(), 0};
    // index starts at 0 and must end at the header plus the pixel bytes; a shorter or longer
    // record fails even when Serialize reports success.
    bool written = Check(serializer->Serialize(info) == 0 && info.index == FRAME_HEADER_SIZE + preview->GetSize(),
                         preview->GetRequestorName() + " serialised: 28-byte header and " +
                             std::to_string(preview->GetSize()) + " bytes");
    if (!written) {
        return;
    }
    std::string base = m_options.outDir + "/frame-" + preview->GetRequestorName();
    m_result.framePath = base + ".bin";
    FILE* file = std::fopen(m_result.framePath.c_str(), "wb");
    bool saved = file != nullptr && std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // fclose stands before saved so that the file is closed even after a short write. Its result
    // counts too, as buffered bytes may reach the disk only at the close.
    saved = (file != nullptr && std::fclose(file) == 0) && saved;
    if (!Check(saved, "written to " + m_result.framePath)) {
        return;
    }
    // The record holds no usage: the picture is laid out with the preview's own.
    std::string pngPath = base + ".png";
    FrameView view;
    view.usage = preview->GetUsage();
    std::string why = ViewFrame(m_result.framePath, pngPath, view);
    if (Check(why.empty(), "shown as " + pngPath + (why.empty() ? "" : ": " + why))) {
        // Set only once the PNG exists, so an empty picturePath means there is no picture to point
        // to.
        m_result.picturePath = pngPath;
    }
}

// Passes only if the call failed and the expected line was logged after the mark, so an older line
// with the same text does not count. attempt is a plain function pointer: the lambdas cannot
// capture and get the session as their argument.
void DemoSession::ExpectRefusal(const std::string& what, const char* line, bool (*attempt)(DemoSession&))
{
    std::fprintf(m_out, "        on purpose: %s\n        expecting the library to log \"%s\"\n", what.c_str(), line);
    size_t mark = m_log.Mark();
    bool refused = attempt(*this);
    std::vector<std::string> seen = m_log.Since(mark, line);
    Check(refused && !seen.empty(), seen.empty() ? "no such line" : "refused as expected: " + seen[0]);
}

void DemoSession::FailOnPurpose()
{
    Section("Failures caused on purpose");
    // The expected texts are searched for in the log as they stand, so the number in angle
    // brackets and the odd spelling must match what the library logs.
    ExpectRefusal("a split that starts at the end of preview-0", "SplitCamBuffer<102>: [CBA]Invalild split input!",
                  [](DemoSession& session) {
                      const BufferRef& preview = session.m_previews[0];
                      // Offset equals the buffer's size, one past its last byte, so even a length
                      // of 1 lies outside.
                      HalCamera::InputBufInfo past{1, 1, FORMAT_NV21, USAGE_CPU_READ, 0, preview->GetSize(), 1, 0};
                      return CameraBufferOperator::SplitCamBuffer(preview, past, "past-the-end") == nullptr;
                  });
    ExpectRefusal("the heap runs out of memory for the next allocation", "AllocSingleHeapFd<128>: [CBA]alloc fd failed",
                  [](DemoSession& session) {
                      // Arms a single failure, so the allocation has to follow directly; another
                      // heap request in between would use it up.
                      session.m_simulator.FailNextRequest(DevSim::Request::kHeapAlloc, ENOMEM);
                      return CameraBufferOperator::AllocCamBuffer(640, 480, FORMAT_NV21, USAGE_CPU_READ, "no-memory") ==
                             nullptr;
                  });
    ExpectRefusal("a device address for device type 300, which is no camera device",
                  "GetIova<136>: [CBA]Invalid request for iova",
                  [](DemoSession& session) { return session.m_previews[0]->GetIova(300, 0, true) == 0; });
    ExpectRefusal("a cache range one byte past the end of preview-0", "CacheCleanLocal<270>: [CBA]invalid input",
                  [](DemoSession& session) {
                      const BufferRef& preview = session.m_previews[0];
                      // Starting at 1 with the full size ends one byte too far: for 4096 bytes the
                      // range would be 1 to 4096, while the last valid index is 4095.
                      return preview->CacheCleanLocal(1, preview->GetSize()) != OK;
                  });
}

// The dump goes to the library's log, so it is fetched from there. The empty fragment matches
// every line since the mark.
void DemoSession::PrintMonitorDump()
{
    size_t mark = m_log.Mark();
    CameraBufferMonitorApi::DumpMonitorLog();
    for (const std::string& line : m_log.Since(mark, "")) {
        std::fprintf(m_out, "        %s\n", line.c_str());
    }
}

// The thumbnail, splits, clone and import refer to previews, so m_previews goes last. A new member
// built on another buffer belongs above its source here.
void DemoSession::ReleaseAll()
{
    m_thumbnail.reset();
    m_luma.reset();
    m_chroma.reset();
    m_clone.reset();
    m_packed.reset();
    m_imported.reset();
    m_contiguous.reset();
    m_raw.reset();
    m_previews.clear();
}

}  // namespace Cambuf
