// cambuf view: frames made through the front door and written by the
// library's serializer, turned into PNG pictures and read back with libpng.
// Each frame holds four quadrants of known colours, written in the format's
// own byte order; the picture must show them where they are.
#include <png.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "case_name.h"
#include "command.h"
#include "device_fixture.h"
#include "dispatch.h"
#include "tool_streams.h"

namespace Cambuf {
// The parameter list has to match the definition exactly: a different one would declare another
// overload, and the test would fail to link.
int ViewCommand(const Args& args, CommandIo& io);
}  // namespace Cambuf

namespace CambufTest {
namespace {

using CambufTest::operator<<;

namespace UsageBit = HalCamera::UsageBit;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

// Channels run from 0 to 255 but are held as int, so that the weighted sums and shifts below work
// on whole values and are narrowed only when stored.
struct Rgb8 {
    int r;
    int g;
    int b;
};

// Top left, top right, bottom left, bottom right.
constexpr Rgb8 QUADRANTS[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// A multiple of 4, so packed 10-bit rows end on a whole group, and even, so every chroma pair
// covers two columns.
constexpr uint32_t WIDTH = 100;  // rows shorter than their stride
// Half of it is the odd row 25, so the chroma row for rows 24 and 25 spans both halves and takes
// the colour of row 24. ExpectQuadrants looks at rows 12 and 37, well away from it.
constexpr uint32_t HEIGHT = 50;

const Rgb8& ColourAt(uint32_t x, uint32_t y)
{
    // The row picks the pair and the column picks the entry within it. Pixel (25, 37) gives 2 + 0,
    // the blue quadrant; pixel (50, 24) gives 0 + 1, the green one.
    return QUADRANTS[(y < HEIGHT / 2 ? 0 : 2) + (x < WIDTH / 2 ? 0 : 1)];
}

// Full-range BT.601, the matrix the picture is decoded with.
uint8_t Luma(const Rgb8& c)
{
    // The weights add up to 1, so white gives 255 and no clamp is needed. Red gives 76, green 150
    // and blue 29.
    return static_cast<uint8_t>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
}
uint8_t Cb(const Rgb8& c)
{
    // Pure blue comes to 255.5, which rounds to 256; without the clamp the cast would wrap it to
    // 0. The bounds are long because lround returns long and std::clamp takes one type.
    return static_cast<uint8_t>(std::clamp(std::lround(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b), 0L, 255L));
}
uint8_t Cr(const Rgb8& c)
{
    // Here red is the channel that needs the upper clamp: 128 + 127.5 rounds to 256 and is stored
    // as 255.
    return static_cast<uint8_t>(std::clamp(std::lround(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b), 0L, 255L));
}

// Stores the low byte first whatever the byte order of the host, and needs no aligned address.
// Bits above the sixteenth are dropped: 0x1234 becomes 34 12.
void Put16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

using Writer = std::function<void(HalCamera::ICameraBuffer&, uint8_t*)>;

// 4:2:0 chroma interleaved in one plane; sampleBytes 2 puts the value in the high byte.
Writer SemiPlanar(bool crFirst, uint32_t sampleBytes)
{
    // Captures by value, since the writer runs from MakeFrame after SemiPlanar has returned.
    return [=](HalCamera::ICameraBuffer& b, uint8_t* bytes) {
        auto put = [&](uint8_t* at, uint8_t value) {
            // With two bytes, luma 76 (0x4C) becomes 0x4C00 and is stored as 00 4C. The cast to
            // void gives both branches of the conditional the same type.
            sampleBytes == 1 ? void(*at = value) : Put16(at, uint32_t{value} << 8);
        };
        for (uint32_t y = 0; y < HEIGHT; ++y) {
            for (uint32_t x = 0; x < WIDTH; ++x) {
                put(bytes + y * b.GetByteStride() + x * sampleBytes, Luma(ColourAt(x, y)));
                // One chroma pair serves a block of 2x2 pixels and takes the colour of the block's
                // top left pixel.
                if (x % 2 == 0 && y % 2 == 0) {
                    // x is even here, so x samples is the same distance as x / 2 pairs: at x = 6
                    // with one byte per sample, the fourth pair starts at byte 6. The plane's
                    // offset and stride come from the buffer, so a usage that moves the plane is
                    // followed.
                    uint8_t* chroma = bytes + b.GetUOffset() + (y / 2) * b.GetUStride() + x * sampleBytes;
                    put(chroma, crFirst ? Cr(ColourAt(x, y)) : Cb(ColourAt(x, y)));
                    put(chroma + sampleBytes, crFirst ? Cb(ColourAt(x, y)) : Cr(ColourAt(x, y)));
                }
            }
        }
    };
}

// Each chroma plane is found by its own offset and stride, so this one writer serves both planar
// formats, whichever plane comes first in memory.
void Planar(HalCamera::ICameraBuffer& b, uint8_t* bytes)
{
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            bytes[y * b.GetByteStride() + x] = Luma(ColourAt(x, y));
            if (x % 2 == 0 && y % 2 == 0) {
                bytes[b.GetUOffset() + (y / 2) * b.GetUStride() + x / 2] = Cb(ColourAt(x, y));
                bytes[b.GetVOffset() + (y / 2) * b.GetVStride() + x / 2] = Cr(ColourAt(x, y));
            }
        }
    }
}

void Grey8(HalCamera::ICameraBuffer& b, uint8_t* bytes)
{
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            bytes[y * b.GetByteStride() + x] = Luma(ColourAt(x, y));
        }
    }
}

void Rgba1010102(HalCamera::ICameraBuffer& b, uint8_t* bytes)
{
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const Rgb8& c = ColourAt(x, y);
            // Each 8-bit value is moved up two further bits to fill a 10-bit field: red from bit
            // 0, green from bit 10, blue from bit 20, with both alpha bits set. 255 becomes 1020
            // of 1023, which scales back to 254.25, hence the tolerance of 1 for this format.
            uint32_t word = (uint32_t(c.r) << 2) | (uint32_t(c.g) << 12) | (uint32_t(c.b) << 22) | (3u << 30);
            // The low half goes first and each half is stored low byte first, so the four bytes
            // form one little-endian word.
            Put16(bytes + y * b.GetByteStride() + x * 4, word & 0xFFFF);
            Put16(bytes + y * b.GetByteStride() + x * 4 + 2, word >> 16);
        }
    }
}

// Channel bytes in order, 'X' for a byte the picture ignores.
Writer RgbBytes(const char* order)
{
    // The capture holds the pointer, not the text, so the order string has to outlive the writer.
    // The string literals passed in this file last for the whole program.
    return [=](HalCamera::ICameraBuffer& b, uint8_t* bytes) {
        size_t size = std::strlen(order);
        for (uint32_t y = 0; y < HEIGHT; ++y) {
            for (uint32_t x = 0; x < WIDTH; ++x) {
                const Rgb8& c = ColourAt(x, y);
                for (size_t i = 0; i < size; ++i) {
                    // The ignored byte is 0x55, unlike any channel value of the quadrants, so a
                    // picture that took it for a colour would miss the tolerance of 0.
                    int value = order[i] == 'R' ? c.r : order[i] == 'G' ? c.g : order[i] == 'B' ? c.b : 0x55;
                    bytes[y * b.GetByteStride() + x * size + i] = static_cast<uint8_t>(value);
                }
            }
        }
    };
}

void Rgb565(HalCamera::ICameraBuffer& b, uint8_t* bytes)
{
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const Rgb8& c = ColourAt(x, y);
            // Red takes the top five bits, green the middle six and blue the low five: pure red is
            // 0xF800. The low bits of each channel are lost.
            Put16(bytes + y * b.GetByteStride() + x * 2, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        }
    }
}

// One sample per pixel, its colour by the filter order, of `bits` bits.
Writer Bayer16(const char* order, uint32_t bits)
{
    return [=](HalCamera::ICameraBuffer& b, uint8_t* bytes) {
        for (uint32_t y = 0; y < HEIGHT; ++y) {
            for (uint32_t x = 0; x < WIDTH; ++x) {
                const Rgb8& c = ColourAt(x, y);
                // The four letters are the 2x2 filter tile, read row by row. Pixel (3, 2) is on an
                // even row and an odd column, so it takes order[1], which is G in RGGB.
                char colour = order[(y % 2) * 2 + x % 2];
                int value = colour == 'R' ? c.r : colour == 'G' ? c.g : c.b;
                // The sample sits in the low bits of its 16-bit word: 255 becomes 1020 with 10
                // bits and 65280 with 16. bits must be 8 or more, or the shift count would wrap.
                Put16(bytes + y * b.GetByteStride() + x * 2, static_cast<uint32_t>(value) << (bits - 8));
            }
        }
    };
}

// RGGB samples of 10 bits, four in five bytes: their high bytes, then the low bits.
void Raw10Packed(HalCamera::ICameraBuffer& b, uint8_t* bytes)
{
    // The packed row length is not stored: the exact size gives it.
    uint32_t rowBytes = static_cast<uint32_t>(
        HalCamera::CameraBufferOperator::CalcImageSize(WIDTH, HEIGHT, b.GetFormat(), b.GetUsage()) / HEIGHT);
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const Rgb8& c = ColourAt(x, y);
            char colour = "RGGB"[(y % 2) * 2 + x % 2];
            int value = colour == 'R' ? c.r : colour == 'G' ? c.g : c.b;
            // Four pixels share a group of five bytes. Pixel 6 belongs to the second group, which
            // starts at byte 5 of the row, and its high byte is at byte 7.
            uint8_t* group = bytes + y * rowBytes + (x / 4) * 5;
            group[x % 4] = static_cast<uint8_t>(value);
            // With the low bits set, a channel of 0 reads as 3 of 1023, or 0.75 on the 8-bit
            // scale, which stays within the tolerance of 1.
            group[4] = 0xFF;  // low bits: shown or not, the high byte decides
        }
    }
}

struct ViewCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    uint32_t format;
    uint64_t usage;  // of the allocation, given to cambuf view
    Writer write;
    Cambuf::Args extra;  // further view arguments
    // The largest difference allowed per channel: 0 where channel bytes are stored whole, more
    // where the format or the colour conversion rounds.
    int tolerance;
};

// Reads a PNG back as 8-bit RGB; empty when libpng cannot.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t& width, uint32_t& height)
{
    png_image image;
    // libpng's simplified reader expects a zeroed structure with the version set before the first
    // call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    // Set between the two read calls: it asks for three bytes per pixel and also decides
    // PNG_IMAGE_SIZE, which is 15000 bytes for a 100x50 picture.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, which the callers rely on when they compute a
    // pixel's position from WIDTH.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

// MakeFrame produces a record file, View runs the command on it, and ExpectQuadrants judges the
// picture. The steps share nothing but files under m_root, so a test can stop at any step or pass
// other arguments in between.
class ViewTest : public DeviceFixture {
protected:
    // Goes through Dispatch with a table of one command, so the arguments need the command's name
    // in front. Both streams are read into strings before they are destroyed on return.
    ToolRun View(const Cambuf::Args& args)
    {
        static const Cambuf::Command COMMANDS[] = {{"view", "", "", "", Cambuf::ViewCommand}};
        Cambuf::Args full{"view"};
        full.insert(full.end(), args.begin(), args.end());
        CapturedStream out;
        CapturedStream err;
        Cambuf::CommandIo io{stdin, out.File(), err.File()};
        int status = Cambuf::Dispatch(COMMANDS, std::size(COMMANDS), full, io);
        HiLogHost::SetStandardErrorShown(true);
        return {status, out.Text(), err.Text()};
    }

    // A frame of the format through the front door, written and serialised to a file.
    std::string MakeFrame(uint32_t format, uint64_t usage, const Writer& write)
    {
        BufferRef buffer = HalCamera::CameraBufferOperator::AllocCamBuffer(WIDTH, HEIGHT, format, usage, "view");
        EXPECT_NE(buffer, nullptr);
        // A fatal gtest assertion cannot be used in a function that returns a value, so failure is
        // reported as an empty path.
        if (buffer == nullptr || buffer->GetApva() == nullptr) {
            return "";
        }
        auto* bytes = static_cast<uint8_t*>(buffer->GetApva());
        // Clears row padding and whatever the writer leaves alone, so the record has known
        // contents even with the empty writers of the refusal test.
        std::memset(bytes, 0, buffer->GetSize());
        write(*buffer, bytes);
        std::unique_ptr<zk::ISerializer> serializer = buffer->GetSerializer();
        uint64_t size = 0;
        serializer->GetSerializeSize(size);
        std::vector<uint8_t> record(size);
        zk::SerializeInfo info{record.data(), record.size(), 0};
        EXPECT_EQ(serializer->Serialize(info), 0);
        // The name depends on the format alone, so a second frame of the same format in one test
        // would overwrite the first.
        std::string path = m_root.Path() + "/frame-" + std::to_string(format) + ".bin";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the command opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), record.size());
        return path;
    }

    // Checks one pixel in the middle of each quadrant, where blending at the colour borders does
    // not reach. A fatal failure leaves only this function and not the calling test, so call it
    // last.
    void ExpectQuadrants(const std::string& png, int tolerance)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels = ReadPng(png, width, height);
        ASSERT_FALSE(pixels.empty()) << "libpng cannot read " << png;
        ASSERT_EQ(width, WIDTH);
        ASSERT_EQ(height, HEIGHT);
        for (uint32_t y : {HEIGHT / 4, HEIGHT * 3 / 4}) {
            for (uint32_t x : {WIDTH / 4, WIDTH * 3 / 4}) {
                // Pixel (75, 12) starts at byte (12 * 100 + 75) * 3 = 3825.
                const uint8_t* got = pixels.data() + (y * WIDTH + x) * 3;
                const Rgb8& want = ColourAt(x, y);
                EXPECT_NEAR(got[0], want.r, tolerance) << "red at " << x << "," << y;
                EXPECT_NEAR(got[1], want.g, tolerance) << "green at " << x << "," << y;
                EXPECT_NEAR(got[2], want.b, tolerance) << "blue at " << x << "," << y;
            }
        }
    }
};

class ViewFamilies : public ViewTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewFamilies, ThePictureShowsTheQuadrantsWhereTheFrameHasThem)
{
    const ViewCase& c = GetParam();
    std::string frame = MakeFrame(c.format, c.usage, c.write);
    ASSERT_FALSE(frame.empty());
    std::string png = m_root.Path() + "/out.png";
    Cambuf::Args args{frame, "--png", png, "--usage", std::to_string(c.usage)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun run = View(args);
    ASSERT_EQ(run.status, Cambuf::EXIT_OK) << run.err;
    EXPECT_EQ(run.out, png + "\n");
    ExpectQuadrants(png, c.tolerance);
}

constexpr uint64_t CPU = UsageBit::SW_READ_OFTEN;

// Each writer has to match the arguments of its row: Raw16Rggb gives no --bayer and so checks the
// default order, while the other 16-bit rows name theirs, in both spellings of the option. Four
// rows share format 274 and differ in sample depth or order, the depth being told by the usage
// bits.
INSTANTIATE_TEST_SUITE_P(
    Formats, ViewFamilies,
    ::testing::Values(
        // clang-format off
        ViewCase{"Nv21", 269, CPU, SemiPlanar(true, 1), {}, 4},
        ViewCase{"Nv12", 513, CPU, SemiPlanar(false, 1), {}, 4},
        // The usage moves the chroma plane: only its own layout finds it.
        ViewCase{"Nv21HeightAligned", 269, CPU | UsageBit::HEIGHT_ALIGNED, SemiPlanar(true, 1), {}, 4},
        ViewCase{"P010", 770, CPU, SemiPlanar(false, 2), {}, 4},
        ViewCase{"Yvu420Planar", 271, CPU, Planar, {}, 4},
        ViewCase{"Yuv420Planar", 514, CPU, Planar, {}, 4},
        ViewCase{"Rgba8888", 261, CPU, RgbBytes("RGBX"), {}, 0},
        ViewCase{"Bgra8888", 263, CPU, RgbBytes("BGRX"), {}, 0},
        ViewCase{"Rgb888", 264, CPU, RgbBytes("RGB"), {}, 0},
        ViewCase{"Rgb565", 267, CPU, Rgb565, {}, 8},
        ViewCase{"Rgba1010102", 266, CPU, Rgba1010102, {}, 1},
        ViewCase{"Raw16Rggb", 274, CPU, Bayer16("RGGB", 16), {}, 1},
        ViewCase{"Raw16Gbrg", 274, CPU, Bayer16("GBRG", 16), {"--bayer=GBRG"}, 1},
        ViewCase{"Raw10InRaw16", 274, CPU | UsageBit::RAW_10_BITS, Bayer16("BGGR", 10), {"--bayer", "BGGR"}, 1},
        ViewCase{"Raw12InRaw16", 274, CPU | UsageBit::RAW_12_BITS, Bayer16("GRBG", 12), {"--bayer", "GRBG"}, 1},
        ViewCase{"Raw10Packed", 794, CPU, Raw10Packed, {}, 1}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// The record holds no usage: without the allocation's, the chroma is read
// where usage 0 puts it, and the colours are wrong.
TEST_F(ViewTest, WithoutTheUsageThatMovedTheChromaTheColoursAreWrong)
{
    std::string frame = MakeFrame(269, CPU | UsageBit::HEIGHT_ALIGNED, SemiPlanar(true, 1));
    std::string png = m_root.Path() + "/out.png";
    ASSERT_EQ(View({frame, "--png", png}).status, Cambuf::EXIT_OK) << "the data size is the same";
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels = ReadPng(png, width, height);
    ASSERT_FALSE(pixels.empty());
    const uint8_t* topLeft = pixels.data() + ((HEIGHT / 4) * WIDTH + WIDTH / 4) * 3;
    // With the right usage this pixel is within 4 of 255, so a value below 200 cannot come from
    // rounding.
    EXPECT_LT(topLeft[0], 200) << "the red quadrant is not red";
}

TEST_F(ViewTest, AGreyFrameShowsItsSamples)
{
    std::string frame = MakeFrame(277, CPU, Grey8);
    std::string png = m_root.Path() + "/out.png";
    ASSERT_EQ(View({frame, "--png", png, "--usage", std::to_string(CPU)}).status, Cambuf::EXIT_OK);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels = ReadPng(png, width, height);
    ASSERT_FALSE(pixels.empty());
    const uint8_t* bottomLeft = pixels.data() + ((HEIGHT * 3 / 4) * WIDTH + WIDTH / 4) * 3;
    for (int c = 0; c < 3; ++c) {
        // The bottom left quadrant is blue, whose luma is 29. All three channels must equal it
        // exactly, since a grey sample needs no colour conversion.
        EXPECT_EQ(bottomLeft[c], Luma(QUADRANTS[2])) << c;
    }
}

// In the red quadrant only samples on even rows and columns are set, and BGGR reads those as blue.
// Both orders have green in the same two places, so nothing but red and blue changes.
TEST_F(ViewTest, TheWrongFilterOrderSwapsRedAndBlue)
{
    std::string frame = MakeFrame(274, CPU, Bayer16("RGGB", 16));
    std::string png = m_root.Path() + "/out.png";
    ASSERT_EQ(View({frame, "--png", png, "--usage", std::to_string(CPU), "--bayer", "BGGR"}).status, Cambuf::EXIT_OK);
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels = ReadPng(png, width, height);
    ASSERT_FALSE(pixels.empty());
    const uint8_t* topLeft = pixels.data() + ((HEIGHT / 4) * WIDTH + WIDTH / 4) * 3;
    EXPECT_EQ(topLeft[0], 0);
    EXPECT_EQ(topLeft[2], 255);
}

// Refusals exit with 2, one line naming the reason, and write no picture.
TEST_F(ViewTest, WhatCannotBeShownIsRefusedWithItsReason)
{
    std::string nv21 = MakeFrame(269, CPU, SemiPlanar(true, 1));
    constexpr uint64_t RAW10 = CPU | UsageBit::RAW_10_BITS;
    std::string compressed = MakeFrame(788, RAW10, [](HalCamera::ICameraBuffer&, uint8_t*) {});
    std::string crFirst = MakeFrame(771, CPU, [](HalCamera::ICameraBuffer&, uint8_t*) {});
    std::string packed422 = MakeFrame(775, CPU, [](HalCamera::ICameraBuffer&, uint8_t*) {});
    std::string shortFile = m_root.Path() + "/short.bin";
    std::ofstream(shortFile) << "too short";
    std::string png = m_root.Path() + "/refused.png";
    // The usage row is refused because its layout has another data size. The HEIGHT_ALIGNED test
    // above differs from it: there the sizes agree, so the command goes on and shows wrong
    // colours.
    const struct {
        Cambuf::Args args;
        std::string reason;
    } cases[] = {
        {{compressed, "--png", png, "--usage", std::to_string(RAW10)},
         "format 788 (block-compressed rows by sample bit depth) cannot be shown"},
        // No fourcc gives the order of their samples.
        {{crFirst, "--png", png, "--usage", std::to_string(CPU)},
         "format 771 (4:2:0 semi-planar, 2 bytes per sample) cannot be shown: 2-byte samples with Cr before Cb"},
        {{packed422, "--png", png, "--usage", std::to_string(CPU)},
         "format 775 (interleaved, 2 bytes per pixel, plus a "
         "quarter-resolution plane) cannot be shown"},
        {{nv21, "--png", png, "--usage", std::to_string(CPU | UsageBit::NOT_ALIGNED)},
         "the record has 12288 bytes of data, where the library lays out format 269 at 100x50 with usage 0x801 in "
         "8192: give the usage the frame was allocated with (--usage)"},
        {{shortFile, "--png", png}, "cannot read the frame '" + shortFile + "': shorter than the 28-byte frame record"},
        {{m_root.Path() + "/none.bin", "--png", png},
         "cannot read the frame '" + m_root.Path() + "/none.bin': No such file or directory"},
        {{nv21, "--png", png, "--bayer", "RGBG"}, "bad bayer 'RGBG' (RGGB, BGGR, GRBG or GBRG)"},
        {{nv21}, "expected --png OUT.png"},
        {{nv21, "--png", m_root.Path() + "/no/folder/x.png"}, "cannot write"},
    };
    for (const auto& c : cases) {
        ToolRun run = View(c.args);
        EXPECT_EQ(run.status, Cambuf::EXIT_USAGE) << c.reason;
        // Looks for the reason anywhere in the error text, so a row may give just its beginning,
        // as "cannot write" does.
        EXPECT_NE(run.err.find("cambuf view: " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // The rows that name this output share one path, so a picture written by one of them would
        // make the later rows fail as well.
        EXPECT_FALSE(std::ifstream(png).good()) << "no picture for " << c.reason;
    }
}

}  // namespace
}  // namespace CambufTest
