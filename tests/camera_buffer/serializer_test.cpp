/*
 * Checks how a camera buffer is written into a caller's byte array as a 28-byte geometry header
 * followed by its pixels. A caller asks the serializer for the size, provides the array and passes
 * it to Serialize with a capacity and a starting index, which moves on past each part that was
 * written. The tests follow that index through a full record, through arrays that are too short at
 * different fields, and through buffers that are gone or have no CPU address. The fixture fills
 * one 64 x 64 buffer with a known pattern and releases it before the base fixture is torn down.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "front_door_fixture.h"

namespace CambufTest {
namespace {

// An 8-byte size and five 4-byte fields: width, height, format, stride and byte stride.
constexpr uint64_t HEADER = 28;
constexpr uint64_t DATA = 16384;  // 64 x 64 four-byte pixels

class SerializerTest : public FrontDoorTest {
protected:
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        m_buffer = Rgba(64);
        ASSERT_EQ(m_buffer->GetSize(), DATA);
        ASSERT_NE(m_buffer, nullptr);
        uint8_t* bytes = Bytes(m_buffer);
        for (uint64_t i = 0; i < m_buffer->GetSize(); ++i) {
            // The value is cut to one byte, so index 37 gives 259 - 256 = 3. Neighbouring bytes
            // differ, so data copied one place off would not compare equal.
            bytes[i] = static_cast<uint8_t>(i * 7);
        }
    }
    void TearDown() override
    {
        m_buffer.reset();
        FrontDoorTest::TearDown();
    }

    // The fields are read with memcpy because the record starts at index 5, which leaves them
    // unaligned for a direct read through a typed pointer. T must be trivially copyable.
    template <typename T>
    static T Read(const std::vector<uint8_t>& record, size_t at)
    {
        T value{};
        std::memcpy(&value, record.data() + at, sizeof(value));
        return value;
    }

    BufferRef m_buffer;
};

TEST_F(SerializerTest, RecordIsTheGeometryThenTheBytesAppendedAtTheIndex)
{
    auto serializer = m_buffer->GetSerializer();
    ASSERT_NE(serializer, nullptr);
    EXPECT_NE(m_buffer->GetSerializer(), serializer);  // a new one on every call
    // GetSerializeSize adds to the value it is given, which lets several objects share one record.
    // Starting from 5 it gives 5 + 28 + 16384 = 16417.
    uint64_t size = 5;
    serializer->GetSerializeSize(size);
    ASSERT_EQ(size, 5 + HEADER + m_buffer->GetSize());

    std::vector<uint8_t> record(size, 0xEE);
    zk::SerializeInfo info{record.data(), record.size(), 5};
    ASSERT_EQ(serializer->Serialize(info), 0);
    EXPECT_EQ(info.index, size);
    // The byte just before the starting index keeps its fill, so the serializer did not write in
    // front of its place.
    EXPECT_EQ(record[4], 0xEE);
    EXPECT_EQ(Read<uint64_t>(record, 5), m_buffer->GetSize());
    EXPECT_EQ(Read<uint32_t>(record, 13), m_buffer->GetWidth());
    EXPECT_EQ(Read<uint32_t>(record, 17), m_buffer->GetHeight());
    EXPECT_EQ(Read<uint32_t>(record, 21), m_buffer->GetFormat());
    EXPECT_EQ(Read<uint32_t>(record, 25), m_buffer->GetStride());
    EXPECT_EQ(Read<uint32_t>(record, 29), m_buffer->GetByteStride());
    EXPECT_EQ(std::memcmp(record.data() + 5 + HEADER, Bytes(m_buffer), m_buffer->GetSize()), 0);

    // Deserialize reports success but leaves the index where it was, so a caller cannot use it to
    // step over a record.
    zk::DeserializeInfo input{record.data(), record.size(), 0};
    EXPECT_EQ(serializer->Deserialize(input), 0);
    EXPECT_EQ(input.index, 0u);
}

struct ShortCase {
    const char* name;
    uint64_t capacity;  // below the header and data size
    uint64_t index;
    uint64_t indexAfter;
    const char* line;
    const char* tag;
};

TEST_F(SerializerTest, ARecordThatDoesNotFitFailsAtTheFirstFieldThatDoesNot)
{
    const uint64_t full = HEADER + DATA;
    // With 10 bytes, the size takes 8 and the 2 left cannot hold the width, so the index stops at
    // 8. One byte short of the full record leaves 16411 - 28 = 16383 bytes for 16384. In the last
    // row, 16 - 100 would wrap to a huge unsigned number, so an index past the end has to count as
    // no room.
    const ShortCase cases[] = {
        {"no room for the size", 7, 0, 0, "name=m_cameraBuffer.GetSize() memcpy_s return 34! index=0, count=8, size=7",
         "IPS_PLATFORM"},
        {"no room for a geometry field", 10, 0, 8, "name=m_cameraBuffer.GetWidth() memcpy_s return 34! index=8, count=4",
         "IPS_PLATFORM"},
        {"one byte short of the data", full - 1, 0, HEADER, "Serialize<37>: memcpy_s return 34! bufferSize=16383, dataSize=16384",
         "CameraBufferSerializerHal"},
        {"index past the end", 16, 100, 100, "index=100, count=8, size=16", "IPS_PLATFORM"},
    };
    auto serializer = m_buffer->GetSerializer();
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines of an earlier row could match as well, so the log is emptied to make the count of
        // one belong to this row.
        m_log.Clear();
        std::vector<uint8_t> record(c.capacity + 1, 0xEE);  // one guard byte past the capacity
        zk::SerializeInfo info{record.data(), c.capacity, c.index};
        EXPECT_NE(serializer->Serialize(info), 0);
        EXPECT_EQ(info.index, c.indexAfter);
        EXPECT_EQ(record[c.capacity], 0xEE);
        auto lines = m_log.Matching(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tag, c.tag);
        EXPECT_EQ(lines[0].level, LOG_ERROR);
    }
}

TEST_F(SerializerTest, SharedLineHasItsOwnDomainAndNoGate)
{
    gHalLogLevel = 0;
    // Four bytes cannot hold the 8-byte size, so Serialize fails at its first field and writes the
    // shared line.
    std::vector<uint8_t> record(4);
    zk::SerializeInfo info{record.data(), record.size(), 0};
    EXPECT_NE(m_buffer->GetSerializer()->Serialize(info), 0);
    auto lines = m_log.Matching("serialize:136 Serialize() name=m_cameraBuffer.GetSize()");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].domain, 0xD002BA6u);
}

TEST_F(SerializerTest, ASerializerThatOutlivesItsBufferFailsCleanly)
{
    auto serializer = m_buffer->GetSerializer();
    // The serializer does not keep its buffer alive, so this releases the last reference and
    // leaves it with nothing to read.
    m_buffer.reset();
    uint64_t size = 0;
    serializer->GetSerializeSize(size);
    EXPECT_EQ(size, 0u);
    std::vector<uint8_t> record(HEADER + DATA);
    zk::SerializeInfo info{record.data(), record.size(), 0};
    // The array has room for a full record, so the failure comes from the missing buffer. The
    // index still at 0 shows that not even the geometry was written.
    EXPECT_NE(serializer->Serialize(info), 0);
    EXPECT_EQ(info.index, 0u);
}

TEST_F(SerializerTest, ABufferWithoutACpuViewWritesOnlyItsGeometry)
{
    BufferRef secure = Rgba(16, USAGE_SECURE, "Secure");
    ASSERT_NE(secure, nullptr);
    ASSERT_EQ(secure->GetApva(), nullptr);
    std::vector<uint8_t> record(HEADER + secure->GetSize());
    zk::SerializeInfo info{record.data(), record.size(), 0};
    EXPECT_NE(secure->GetSerializer()->Serialize(info), 0);
    // The header is complete before the copy of the pixels fails, so after a failure the index can
    // stand past bytes that were already written.
    EXPECT_EQ(info.index, HEADER);
    EXPECT_TRUE(m_log.Contains("Serialize<37>: memcpy_s return"));
}

}  // namespace
}  // namespace CambufTest
