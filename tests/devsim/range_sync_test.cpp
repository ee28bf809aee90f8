// The range-sync record names one byte twice: the CPU address of the
// descriptor's first byte and the range's offset inside the descriptor must
// add up to where this process maps that byte.
#include <sys/mman.h>

#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kBufferLen = 4 * kPage;

class RangeSyncTest : public SimTest {
protected:
    void TearDown() override
    {
        // Unmaps what Map recorded; a mapping made with Osa::Mmap directly is the test's own to
        // undo.
        for (const auto& mapping : m_mappings) {
            Osa::Munmap(mapping.first, mapping.second);
        }
    }

    uint8_t* Map(int fd, uint64_t length, off_t fileOffset)
    {
        void* at = Osa::Mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, fileOffset);
        EXPECT_NE(at, MAP_FAILED);
        // A failed mapping is not recorded, so TearDown never unmaps MAP_FAILED; callers assert on
        // the null pointer.
        if (at == MAP_FAILED) {
            return nullptr;
        }
        m_mappings.emplace_back(at, length);
        return static_cast<uint8_t*>(at);
    }

    // Asks for a sync of length bytes at descriptorStart + offset. descriptorStart is where byte 0
    // of the descriptor would lie in this process, even if that byte is not mapped. Returns 0 or
    // the error number.
    int Sync(int fd, uintptr_t descriptorStart, uint64_t offset, uint64_t length = kPage)
    {
        CamBufRecord record = Record(kSyncLocalCache, fd);
        record.word16 = kSyncClean;
        record.quad24 = descriptorStart;
        record.quad32 = offset;
        record.quad40 = length;
        return CamRequest(m_cam.fd.Get(), &record);
    }

    std::vector<std::pair<void*, size_t>> m_mappings;
};

uintptr_t Address(const uint8_t* at)
{
    return reinterpret_cast<uintptr_t>(at);
}

TEST_F(RangeSyncTest, TheAddressOfTheDescriptorsStartPlusTheOffsetMustBeThatMappedByte)
{
    Fd buffer = NewBuffer(kBufferLen);
    uint8_t* whole = Map(buffer.Get(), kBufferLen, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Sync(buffer.Get(), Address(whole), 0), 0);
    EXPECT_EQ(Sync(buffer.Get(), Address(whole), 2 * kPage), 0);
    // The offset is counted twice here: whole + 8192 + 8192 is whole + 16384, just past the end of
    // the four mapped pages.
    EXPECT_EQ(Sync(buffer.Get(), Address(whole) + 2 * kPage, 2 * kPage), EINVAL) << "the range's own address";
    EXPECT_EQ(Sync(buffer.Get(), 0, kPage), EINVAL) << "no CPU address";
    // Only the two accepted requests count; the refused ones leave the counter alone.
    EXPECT_EQ(m_sim.LocalSyncCount(buffer.Get()), 2u);
}

TEST_F(RangeSyncTest, AMappingFromAnOffsetPlacesTheDescriptorsStartBeforeIt)
{
    Fd buffer = NewBuffer(kBufferLen);
    uint8_t* tail = Map(buffer.Get(), 2 * kPage, static_cast<off_t>(2 * kPage));
    ASSERT_NE(tail, nullptr);
    // The mapping begins at byte 8192 of the buffer, so byte 0 would lie 8192 below tail. Offset
    // 8192 then leads to tail itself and offset 12288 to its second and last page.
    uintptr_t start = Address(tail) - 2 * kPage;
    EXPECT_EQ(Sync(buffer.Get(), start, 2 * kPage), 0);
    EXPECT_EQ(Sync(buffer.Get(), start, 3 * kPage), 0);
    EXPECT_EQ(Sync(buffer.Get(), start, 0), EINVAL) << "byte 0 is not mapped";
}

TEST_F(RangeSyncTest, AnotherDescriptorsOrAGoneMappingIsRefused)
{
    Fd buffer = NewBuffer(kBufferLen);
    Fd other = NewBuffer(kBufferLen);
    uint8_t* otherBytes = Map(other.Get(), kBufferLen, 0);
    ASSERT_NE(otherBytes, nullptr);
    // The address is mapped and the sum is right for the other buffer, but the descriptor named in
    // the request is not the one mapped there.
    EXPECT_EQ(Sync(buffer.Get(), Address(otherBytes), kPage), EINVAL);

    // Mapped without Map, because the test unmaps it itself and TearDown would otherwise unmap the
    // same range a second time.
    void* gone = Osa::Mmap(nullptr, kBufferLen, PROT_READ, MAP_SHARED, buffer.Get(), 0);
    ASSERT_NE(gone, MAP_FAILED);
    ASSERT_EQ(Osa::Munmap(gone, kBufferLen), 0);
    EXPECT_EQ(Sync(buffer.Get(), reinterpret_cast<uintptr_t>(gone), kPage), EINVAL);
    EXPECT_EQ(m_sim.LocalSyncCount(buffer.Get()), 0u);
}

}  // namespace
}  // namespace DevSimTest
