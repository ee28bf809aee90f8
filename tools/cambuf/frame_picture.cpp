/*
 * Turns a frame's bytes into 8-bit RGB. RenderFrame asks the library for a fourcc, looks up in
 * READINGS how its bytes read, gets the planes and compares them with the record's data, then
 * hands all of it to a Renderer, which has one drawing method for each family. Those methods go
 * pixel by pixel, finding source bytes through Row and target bytes through Pixel. The checks have
 * to come before the drawing, since Renderer tests no bounds itself.
 */
#include "frame_picture.h"

#include <algorithm>
#include <cstring>

#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_status.h"

namespace Cambuf {
namespace {

namespace V4l2 = HalCamera::V4l2Format;
namespace Drm = HalCamera::DrmFormat;

enum class Family {
    kSemiPlanar,  // Y plane, one plane of interleaved 4:2:0 chroma
    kPlanar,      // Y plane and two chroma planes, 4:2:0
    kRgb,         // one plane of pixels, channels as the fourcc says
    kGrey,        // one sample a pixel
    kBayer,       // one sample a pixel behind a colour filter
};

// How the bytes of one fourcc read.
struct Reading {
    uint32_t fourcc;
    Family family;
    // For kRgb this is the size of a whole pixel: 2, 3 or 4.
    uint32_t sampleBytes;  // 1 or 2 (little-endian, the value in the top bits); 0 for packed rows
    // Sample8 shifts right by this minus 8, so it also tells where the value sits: P010 is entered
    // as 16 because its 10 bits fill the top of the word.
    uint32_t sampleBits;   // the significant bits of a 2-byte or packed sample
    bool crFirst;          // interleaved chroma: Cr before Cb
};

// A fourcc needs a row here to be shown. An RGB one whose bytes do not start R, G, B also needs a
// case in ChannelsOf.
constexpr Reading READINGS[] = {
    {V4l2::NV12M, Family::kSemiPlanar, 1, 8, false}, {V4l2::NV21M, Family::kSemiPlanar, 1, 8, true},
    {V4l2::P010, Family::kSemiPlanar, 2, 16, false}, {V4l2::YUV420M, Family::kPlanar, 1, 8, false},
    {V4l2::YVU420M, Family::kPlanar, 1, 8, false},   {V4l2::RGBA32, Family::kRgb, 4, 8, false},
    {V4l2::RGBX32, Family::kRgb, 4, 8, false},       {V4l2::ABGR32, Family::kRgb, 4, 8, false},
    {V4l2::RGB24, Family::kRgb, 3, 8, false},        {V4l2::RGB565, Family::kRgb, 2, 8, false},
    {Drm::ABGR2101010, Family::kRgb, 4, 10, false},  {V4l2::GREY, Family::kGrey, 1, 8, false},
    {V4l2::Y16, Family::kGrey, 2, 16, false},        {V4l2::SRGGB10, Family::kBayer, 2, 10, false},
    {V4l2::SRGGB12, Family::kBayer, 2, 12, false},   {V4l2::SRGGB14, Family::kBayer, 2, 14, false},
    {V4l2::SRGGB16, Family::kBayer, 2, 16, false},   {V4l2::SRGGB10P, Family::kBayer, 0, 10, false},
    {V4l2::SRGGB12P, Family::kBayer, 0, 12, false},
};

const Reading* FindReading(uint32_t fourcc)
{
    for (const Reading& reading : READINGS) {
        if (reading.fourcc == fourcc) {
            return &reading;
        }
    }
    return nullptr;
}

// The 0.5 makes the cast round to the nearest: 13.66 gives 14. The clamp comes before the cast
// because converting a double outside the target's range is undefined.
uint8_t Clamp(double value)
{
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

// Chroma is centred on 128, where it adds nothing and the pixel is grey. For y 81, u 90, v 240 the
// sums are 238.02, 14.09 and 13.66, so the pixel is 238, 14, 14.
void PutYuv(uint8_t* rgb, int y, int u, int v)
{
    rgb[0] = Clamp(y + 1.402 * (v - 128));
    rgb[1] = Clamp(y - 0.344136 * (u - 128) - 0.714136 * (v - 128));
    rgb[2] = Clamp(y + 1.772 * (u - 128));
}

// Starts from the last byte, so the result does not depend on the machine's byte order: bytes 34
// 12 give 0x1234.
uint32_t Le(const uint8_t* at, uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = bytes; i > 0; --i) {
        value = (value << 8) | at[i - 1];
    }
    return value;
}

// Keeps references and a pointer into the frame's data, not copies, so the constructor's arguments
// must outlive it. The picture's rgb must already hold width x height x 3 bytes.
class Renderer {
public:
    Renderer(const FrameRecord& frame, const Reading& reading, const HalCamera::FormatPlanes& planes, uint32_t fourcc,
             Picture& picture)
        : m_data(frame.data.data()), m_reading(reading), m_planes(planes), m_fourcc(fourcc), m_picture(picture)
    {
    }

    void SemiPlanar()
    {
        uint32_t bytes = m_reading.sampleBytes;
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                // One chroma pair serves 2x2 pixels: for x 5, y 3 and 2-byte samples it lies in
                // chroma row 1 at (5 / 2) * 2 * 2 = byte 8, its second half at byte 10.
                const uint8_t* chroma = Row(1, y / 2) + (x / 2) * 2 * bytes;
                int first = Sample8(chroma);
                int second = Sample8(chroma + bytes);
                int luma = Sample8(Row(0, y) + x * bytes);
                PutYuv(Pixel(x, y), luma, m_reading.crFirst ? second : first, m_reading.crFirst ? first : second);
            }
        }
    }

    // The planes come in the fourcc's order: U before V, or V before U.
    void Planar()
    {
        uint32_t u = m_fourcc == V4l2::YVU420M ? 2 : 1;
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                // 3 - u is the other chroma plane: 2 when u is 1, 1 when u is 2.
                PutYuv(Pixel(x, y), Row(0, y)[x], Row(u, y / 2)[x / 2], Row(3 - u, y / 2)[x / 2]);
            }
        }
    }

    void Rgb()
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                ChannelsOf(Row(0, y) + x * m_reading.sampleBytes, Pixel(x, y));
            }
        }
    }

    void Grey()
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                uint8_t* out = Pixel(x, y);
                out[0] = out[1] = out[2] = static_cast<uint8_t>(Sample8(Row(0, y) + x * m_reading.sampleBytes));
            }
        }
    }

    // One colour per 2x2 cell: its red, the mean of its greens, its blue.
    void Bayer(const std::string& order)
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                uint32_t cellX = std::min(x & ~1u, m_picture.width - 2);
                uint32_t cellY = std::min(y & ~1u, m_picture.height - 2);
                uint32_t sum[3] = {0, 0, 0};
                for (uint32_t i = 0; i < 4; ++i) {
                    // i walks the cell in reading order, i % 2 being the column and i / 2 the row,
                    // so "GRBG" has red at the top right.
                    uint32_t channel = order[i] == 'R' ? 0 : order[i] == 'G' ? 1 : 2;
                    sum[channel] += BayerSample(cellX + i % 2, cellY + i / 2);
                }
                uint8_t* out = Pixel(x, y);
                out[0] = static_cast<uint8_t>(sum[0]);
                // Greens of 100 and 103 give 203 / 2 = 101. Red and blue occur once in a cell and
                // fit a byte undivided.
                out[1] = static_cast<uint8_t>(sum[1] / 2);
                out[2] = static_cast<uint8_t>(sum[2]);
            }
        }
    }

private:
    uint8_t* Pixel(uint32_t x, uint32_t y) { return m_picture.rgb.data() + (uint64_t{y} * m_picture.width + x) * 3; }

    const uint8_t* Row(uint32_t plane, uint32_t row) const
    {
        return m_data + m_planes.plane[plane].offset + uint64_t{row} * m_planes.plane[plane].pitch;
    }

    // The top 8 of the sample's significant bits.
    int Sample8(const uint8_t* at) const
    {
        uint32_t value = Le(at, m_reading.sampleBytes);
        uint32_t shift = m_reading.sampleBytes == 1 ? 0 : m_reading.sampleBits - 8;
        // The limit catches bits set above the significant ones: a 10-bit sample read as 0x0FFF
        // shifts to 1023 and becomes 255.
        return static_cast<int>(std::min<uint32_t>(value >> shift, 255));
    }

    uint32_t BayerSample(uint32_t x, uint32_t y) const
    {
        const uint8_t* row = Row(0, y);
        if (m_reading.sampleBytes != 0) {
            return static_cast<uint32_t>(Sample8(row + x * 2));
        }
        // 10 bits: 4 samples in 5 bytes; 12 bits: 2 in 3; their high bytes first.
        uint32_t group = m_reading.sampleBits == 10 ? 4 : 2;
        // Steps over the byte of low bits that ends each group: at 10 bits, x 6 is byte (6 / 4) *
        // 5 + 2 = 7; at 12 bits, x 5 is (5 / 2) * 3 + 1 = 7.
        return row[(x / group) * (group + 1) + x % group];
    }

    void ChannelsOf(const uint8_t* at, uint8_t* out) const
    {
        switch (m_fourcc) {
            case V4l2::ABGR32:  // bytes B G R A
                out[0] = at[2];
                out[1] = at[1];
                out[2] = at[0];
                return;
            case V4l2::RGB565: {
                uint32_t word = Le(at, 2);
                // Scaling by 255 / 31 reaches the full range: 31 gives 255 and 16 gives 131, where
                // a plain shift would leave white at 248.
                out[0] = static_cast<uint8_t>(((word >> 11) & 0x1F) * 255 / 31);
                out[1] = static_cast<uint8_t>(((word >> 5) & 0x3F) * 255 / 63);
                out[2] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
                return;
            }
            case Drm::ABGR2101010: {  // red in the low 10 bits
                uint32_t word = Le(at, 4);
                for (int c = 0; c < 3; ++c) {
                    // Channel c starts at bit 10 * c, and dropping its two low bits takes 1023 to
                    // 255. The alpha bits at the top are left out.
                    out[c] = static_cast<uint8_t>(((word >> (10 * c)) & 0x3FF) >> 2);
                }
                return;
            }
            default:  // bytes R G B, then A or X or nothing
                std::memcpy(out, at, 3);
                return;
        }
    }

    const uint8_t* m_data;
    const Reading& m_reading;
    const HalCamera::FormatPlanes& m_planes;
    uint32_t m_fourcc;
    Picture& m_picture;
};

// The multi-planar V4L2 format first (its planes are the library's wherever
// they lie), then the single-planar one, then DRM's.
HalCamera::FourccAnswer FourccOf(const HalCamera::FourccRequest& request)
{
    HalCamera::FourccAnswer answer = HalCamera::V4l2MplanePixelFormat(request);
    for (auto next : {HalCamera::V4l2PixelFormat, HalCamera::DrmFourcc}) {
        if (answer.fourcc != 0 && FindReading(answer.fourcc) != nullptr) {
            break;
        }
        HalCamera::FourccAnswer other = next(request);
        // When all three lookups give no fourcc, the multi-planar answer stays, and its reason is
        // the one RenderFrame reports.
        answer = other.fourcc != 0 || answer.fourcc != 0 ? other : answer;
    }
    return answer;
}

std::string Unshowable(uint32_t code, const std::string& why)
{
    const char* words = HalCamera::FormatLayoutWords(code);
    return "format " + std::to_string(code) + " (" + (words != nullptr ? words : "unknown code") +
           ") cannot be shown: " + why;
}

}  // namespace

// Each accepted order has one R, two G and one B, which Renderer::Bayer counts on when it halves
// the green sum.
bool IsBayerOrder(const std::string& order)
{
    return order == "RGGB" || order == "BGGR" || order == "GRBG" || order == "GBRG";
}

// The picture is first written after the last check, so a failure leaves it as it was.
std::string RenderFrame(const FrameRecord& frame, uint64_t usage, const std::string& bayerOrder, Picture& picture)
{
    HalCamera::FourccRequest request{frame.format, frame.width, frame.height, usage};
    HalCamera::FourccAnswer answer = FourccOf(request);
    const Reading* reading = FindReading(answer.fourcc);
    if (reading == nullptr) {
        return Unshowable(frame.format, answer.fourcc == 0 ? answer.reason : "cambuf view cannot read its fourcc");
    }
    HalCamera::FormatPlanes planes{};
    if (HalCamera::CalcFormatPlanes(request, planes) != HalCamera::OK) {
        return Unshowable(frame.format, "the library gives no planes for it");
    }
    // Bayer subtracts 2 from the unsigned width and height, which would wrap for a smaller side.
    if (frame.width == 0 || frame.height == 0 ||
        (reading->family == Family::kBayer && (frame.width < 2 || frame.height < 2))) {
        return "a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " has no picture to show";
    }
    for (uint32_t i = 0; i < planes.count; ++i) {
        // Counts whole rows, with any padding after the last: offset 2073600 and 540 rows of 1920
        // end at 3110400, and a record of exactly that many bytes passes.
        uint64_t end = planes.plane[i].offset + uint64_t{planes.plane[i].pitch} * planes.plane[i].rows;
        if (end > frame.data.size()) {
            return "its planes reach byte " + std::to_string(end) + ", the record holds " +
                   std::to_string(frame.data.size());
        }
    }
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgb.assign(uint64_t{frame.width} * frame.height * 3, 0);
    Renderer renderer(frame, *reading, planes, answer.fourcc, picture);
    switch (reading->family) {
        case Family::kSemiPlanar:
            renderer.SemiPlanar();
            break;
        case Family::kPlanar:
            renderer.Planar();
            break;
        case Family::kRgb:
            renderer.Rgb();
            break;
        case Family::kGrey:
            renderer.Grey();
            break;
        case Family::kBayer:
            renderer.Bayer(bayerOrder);
            break;
    }
    return "";
}

}  // namespace Cambuf
