// Every exported function given arguments a caller should never pass: each
// must be refused the documented way, and nothing may crash or be left behind.
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM;
using HalCamera::SubBufInfo;

// Stands in below for a width, a height, a format, a device type and a pool index, as the largest
// value a 32-bit argument can carry.
constexpr uint32_t U32_MAX = std::numeric_limits<uint32_t>::max();

// One bad call and the judgement on it. isRefused returns true when the library answered as
// expected, and it must let go of every buffer it made before returning, because the test counts
// what is still alive right after.
struct HostileCase {
    const char* name;
    std::function<bool(const BufferRef& source)> isRefused;
};

// Opens and closes a duplicate, so the number is non-negative and passes a plain sign check, but
// names nothing. The kernel hands out the lowest free number again, so use the result at once,
// before anything else opens a descriptor.
int32_t ClosedDescriptor()
{
    int32_t fd = ::dup(0);
    ::close(fd);
    return fd;
}

const std::vector<HostileCase>& Cases()
{
    // Built on the first call and shared afterwards. No case captures anything from outside
    // itself, so its verdict rests on the source it is handed and on the library's state.
    static const std::vector<HostileCase> cases = {
        {"alloc of 0 x 0",
         [](const BufferRef&) {
             // Two answers pass: no buffer, or one that reports a real size. What fails is a
             // buffer of zero bytes. The null test comes first so that the size is not read
             // through a null pointer.
             BufferRef tiny = CameraBufferOperator::AllocCamBuffer(0, 0, FORMAT_NV21, USAGE_CPU, "zero");
             return tiny == nullptr || tiny->GetSize() != 0;
         }},
        {"alloc of the largest width and height",
         [](const BufferRef&) {
             // The pixel count alone, (2^32 - 1)^2, is just below 2^64, and the half-size chroma
             // plane of NV21 takes the byte count past 64 bits. A wrapped product would look like
             // a small, valid size.
             return CameraBufferOperator::AllocCamBuffer(U32_MAX, U32_MAX, FORMAT_NV21, USAGE_CPU, "huge") == nullptr;
         }},
        {"alloc of a format without a layout",
         [](const BufferRef&) {
             return CameraBufferOperator::AllocCamBuffer(64, 64, U32_MAX, USAGE_CPU, "unknown") == nullptr;
         }},
        {"alloc of planar 4:2:0 with an odd height",
         [](const BufferRef&) {
             // In 4:2:0 one chroma row serves two luma rows, so 63 rows would need 31.5 of them.
             // Both plane orders are tried, since each is a format of its own.
             return CameraBufferOperator::AllocCamBuffer(64, 63, HalCamera::FORMAT_YVU420, USAGE_CPU, "odd") ==
                        nullptr &&
                    CameraBufferOperator::AllocCamBuffer(64, 63, HalCamera::FORMAT_YUV420, USAGE_CPU, "odd") == nullptr;
         }},
        {"alloc with every usage bit",
         [](const BufferRef&) {
             // With all 64 usage bits set, either refusing or serving the request is fine, as long
             // as a buffer that does come back has a size.
             BufferRef any = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, UINT64_MAX, "all-bits");
             return any == nullptr || any->GetSize() != 0;
         }},
        {"import of a negative descriptor",
         [](const BufferRef&) { return CameraBufferOperator::AllocCamBufferByFd(-7, 4096, "negative") == nullptr; }},
        {"import of a closed descriptor",
         [](const BufferRef&) {
             return CameraBufferOperator::AllocCamBufferByFd(ClosedDescriptor(), 4096, "closed") == nullptr;
         }},
        {"import larger than its descriptor",
         [](const BufferRef& source) {
             // Asks for one whole page more than the source holds, so rounding up to a page cannot
             // hide the difference: for a source of 16384 bytes the request is 20480.
             BufferRef imported = CameraBufferOperator::AllocCamBufferByFd(
                 source->GetSharedFd(), static_cast<uint32_t>(source->GetSize() + PAGE), "larger");
             return imported == nullptr;
         }},
        {"import of size 0",
         [](const BufferRef& source) {
             // The descriptor is good here, so the size alone has to cause the refusal.
             return CameraBufferOperator::AllocCamBufferByFd(source->GetSharedFd(), 0, "empty") == nullptr;
         }},
        {"pack of a description without memory, then every address",
         [](const BufferRef&) {
             // Claims 1 TiB with no descriptor behind it. Packing gives a buffer even so, which is
             // why the result is used without a null check and the refusal shows only in its
             // addresses.
             Description none;
             none.size = 1ULL << 40;
             BufferRef packed = CameraBufferOperator::PackCamBuffer(none, "none");
             // Has to return without writing, as there is no mapping to write to; a write through
             // the null address would end the whole run instead of failing this one case.
             packed->BlackenBuffer();
             return packed->GetApva() == nullptr && packed->GetIova(256, 0, true) == 0 && packed->GetPhyAddr() == 0;
         }},
        {"clone of nothing",
         [](const BufferRef&) { return CameraBufferOperator::CloneCamBuffer(nullptr, "clone") == nullptr; }},
        {"split of nothing",
         [](const BufferRef&) {
             return CameraBufferOperator::SplitCamBuffer(nullptr, Region(0, PAGE), "split") == nullptr &&
                    CameraBufferOperator::SplitCamBufferEx(nullptr, {1, 1, FORMAT_RGBA_8888, 0, 0}, "splitex") ==
                        nullptr;
         }},
        {"split whose range wraps 64 bits",
         [](const BufferRef& source) {
             // UINT64_MAX + 2 wraps to 1, so a check that only compares offset plus size with the
             // source's size would let this through.
             return CameraBufferOperator::SplitCamBuffer(source, Region(UINT64_MAX, 2), "wrap") == nullptr;
         }},
        {"split past the end",
         [](const BufferRef& source) {
             // The offset is one beyond the size, so "size minus offset" would be -1 and wrap to a
             // huge unsigned remainder. Even a one-byte region must be refused.
             return CameraBufferOperator::SplitCamBuffer(source, Region(source->GetSize() + 1, 1), "past") == nullptr;
         }},
        {"laid-out split of the largest image",
         [](const BufferRef& source) {
             SubBufInfo huge{U32_MAX, U32_MAX, FORMAT_NV21, USAGE_CPU, 0};
             return CameraBufferOperator::SplitCamBufferEx(source, huge, "huge") == nullptr;
         }},
        {"laid-out split at an offset past 32 bits",
         [](const BufferRef& source) {
             // Cut to 32 bits, 2^32 becomes 0, which would be a fine offset for a 1 x 1 image.
             // Refusing it shows that the offset is judged before it is narrowed.
             SubBufInfo far{1, 1, FORMAT_RGBA_8888, USAGE_CPU, 1ULL << 32};
             return CameraBufferOperator::SplitCamBufferEx(source, far, "far") == nullptr;
         }},
        {"device types outside the camera range",
         [](const BufferRef& source) {
             // 255 sits just below 256, a type that other tests do get an address for. Refusal
             // means address 0, and the mapping count taken after the case shows that nothing was
             // mapped on the way.
             return source->GetIova(0, 0, true) == 0 && source->GetIova(255, 0, true) == 0 &&
                    source->GetIova(273, 0, true) == 0 && source->GetIova(U32_MAX, U32_MAX, true) == 0;
         }},
        {"cache ranges that wrap or pass the end",
         [](const BufferRef& source) {
             // The first two ranges add up to 2^64, which wraps to 0 and would seem to lie inside
             // the buffer. The third does not wrap: it is the single byte just after the end.
             return source->CacheCleanLocal(UINT64_MAX, 1) == ERR_CAMERA_BUFFER_INVALID_PARAM &&
                    source->CacheInvalidateLocal(1, UINT64_MAX) == ERR_CAMERA_BUFFER_INVALID_PARAM &&
                    source->CacheCleanLocal(source->GetSize(), 1) == ERR_CAMERA_BUFFER_INVALID_PARAM;
         }},
        {"serialising into nothing or past the end",
         [](const BufferRef& source) {
             auto serializer = source->GetSerializer();
             // A null target that claims 1 TiB of room: the claimed size alone must not be enough
             // to start writing.
             zk::SerializeInfo nothing{nullptr, 1ULL << 40, 0};
             uint8_t byte = 0;
             // The write position is already at the top of 64 bits in a one-byte target, so adding
             // any length to it wraps to a small number. A refused call must also leave index as
             // it was.
             zk::SerializeInfo past{&byte, 1, UINT64_MAX};
             return serializer->Serialize(nothing) != 0 && serializer->Serialize(past) != 0 && past.index == UINT64_MAX;
         }},
        {"a region whose parent its caller released",
         [](const BufferRef&) {
             // Cuts a region from a region and drops each handle once the next one exists. At the
             // end only inner is held, and it alone has to keep the memory usable for the CPU, for
             // device 258 and for cache cleaning.
             BufferRef parent = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "parent");
             BufferRef region = CameraBufferOperator::SplitCamBuffer(parent, Region(PAGE, PAGE), "orphan");
             parent.reset();
             BufferRef inner = CameraBufferOperator::SplitCamBuffer(region, Region(0, PAGE), "inner");
             region.reset();
             return inner->GetApva() != nullptr && inner->GetIova(258, 0, true) != 0 && inner->CacheClean() == 0;
         }},
        {"stride and size of the largest image",
         [](const BufferRef&) {
             (void)CameraBufferOperator::CalcImageStride(U32_MAX, U32_MAX, FORMAT_NV21, UINT64_MAX);
             (void)CameraBufferOperator::CalcImageSize(U32_MAX, U32_MAX, FORMAT_NV21, UINT64_MAX);
             // The two results above are thrown away because returning at all is what counts
             // there. A format without a layout does have a fixed answer, 0.
             return CameraBufferOperator::CalcImageSize(1, 1, U32_MAX, 0) == 0;
         }},
        {"pool parts of no pool, an unknown pool or a size past any pool",
         [](const BufferRef&) {
             // Pools made by CreateMemoryPool get an index above 10, while low ones such as 7 go
             // to the host's share-memory module, which this case does not set.
             return CameraBufferOperator::AllocCamBufferFromMemPool(0, 4096u, "no-pool") == nullptr &&
                    CameraBufferOperator::AllocCamBufferFromMemPool(U32_MAX, 4096u, "unknown") == nullptr &&
                    CameraBufferOperator::AllocCamBufferFromMemPool(
                        U32_MAX, HalCamera::BufferParam{U32_MAX, U32_MAX, FORMAT_NV21, UINT64_MAX}, "huge") ==
                        nullptr &&
                    CameraBufferOperator::AllocCamBufferFromMemPool(7, U32_MAX, "no-module") == nullptr;
         }},
        {"pools over nothing, with unknown kinds or granules",
         [](const BufferRef& source) {
             uint32_t index = 0;
             // Takes plain integers and casts them, so that values outside the enums can be
             // passed.
             auto create = [&index](const BufferRef& buffer, uint32_t type, uint32_t algo, int32_t granule) {
                 return CameraBufferOperator::CreateMemoryPool(buffer, static_cast<HalCamera::MemAlloctorType>(type),
                                                               static_cast<HalCamera::MemAllocAlgoType>(algo), granule,
                                                               index);
             };
             // Kind 0, algorithm 0 and granule 4096 are the baseline, and each call spoils one
             // argument of it. The granules tried are negative, one short of a page, and 2^31 - 1.
             return create(nullptr, 0, 0, 4096) != 0 && create(source, U32_MAX, 0, 4096) != 0 &&
                    create(source, 0, U32_MAX, 4096) != 0 && create(source, 0, 0, -4096) != 0 &&
                    create(source, 0, 0, 4095) != 0 && create(source, 0, 0, INT32_MAX) != 0;
         }},
        {"destroys and ISP records of pools that do not exist",
         [](const BufferRef&) {
             // The answers differ on purpose: destroying index 0 reports an error, but an unknown
             // index and the ISP records return 0. For those three calls 0 means only that the
             // call came back, not that a pool was found.
             return CameraBufferOperator::DestroyMemoryPool(0) != 0 &&
                    CameraBufferOperator::DestroyMemoryPool(U32_MAX) == 0 &&
                    CameraBufferOperator::AddMonitorIspAllocMem(U32_MAX, UINT64_MAX) == 0 &&
                    CameraBufferOperator::DelMonitorIspAllocMem(U32_MAX) == 0;
         }},
    };
    return cases;
}

using HostileArgumentTest = FrontDoorTest;

// Runs the whole table in one test. A wrong verdict is recorded and the loop goes on, so one run
// shows every failing case, with its name in the trace.
TEST_F(HostileArgumentTest, EveryExportedFunctionRefusesWhatItCannotServe)
{
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new source for each case, so that a mapping or cached address left on it by one case
        // cannot change the verdict on the next.
        BufferRef source = Rgba(64);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(c.isRefused(source));
        // The source has a monitor record of its own and may have been mapped by the case, so it
        // must go before the counts can be expected to reach zero.
        source.reset();
        EXPECT_EQ(Sim().MappingCount(), 0u);
        EXPECT_EQ(LiveMonitorRecordCount(), 0u);
    }
}

}  // namespace
}  // namespace CambufTest
