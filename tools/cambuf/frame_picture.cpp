#include "frame_picture.h"

#include <algorithm>
#include <cstring>

#include "cam_image_util.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_usage.h"

namespace Cambuf {
namespace {

enum class Family {
    kSemiPlanar8,   // Y plane, one plane of interleaved 4:2:0 chroma
    kSemiPlanar16,  // the same with 2-byte samples, the value in the high bits
    kPlanar8,       // Y, U and V planes, 4:2:0
    kPacked422,     // Y0 U Y1 V per two pixels
    kRgb,           // per pixel bytes or one little-endian word
    kBayer16,       // one 2-byte sample per pixel, its depth from the usage
    kBayerPacked,   // 10 or 12-bit samples packed: their top 8 bits first, then the low bits
};

enum class Rgb { kNone, kRgba, kRgbx, kBgra, kRgb888, kRgba1010102, kRgb565 };

struct ShownFormat {
    uint32_t code;
    Family family;
    bool crFirst;  // interleaved chroma: Cr before Cb
    Rgb rgb;
    uint32_t packedBits;  // kBayerPacked: 10 or 12
};

// Which codes a picture can be made of, and how their bytes read. The layout
// itself comes from the library.
constexpr ShownFormat SHOWN[] = {
    {269, Family::kSemiPlanar8, true, Rgb::kNone, 0},   {796, Family::kSemiPlanar8, true, Rgb::kNone, 0},
    {797, Family::kSemiPlanar8, true, Rgb::kNone, 0},   {281, Family::kSemiPlanar8, false, Rgb::kNone, 0},
    {513, Family::kSemiPlanar8, false, Rgb::kNone, 0},  {770, Family::kSemiPlanar16, false, Rgb::kNone, 0},
    {771, Family::kSemiPlanar16, true, Rgb::kNone, 0},  {271, Family::kPlanar8, false, Rgb::kNone, 0},
    {514, Family::kPlanar8, false, Rgb::kNone, 0},      {775, Family::kPacked422, false, Rgb::kNone, 0},
    {261, Family::kRgb, false, Rgb::kRgba, 0},          {262, Family::kRgb, false, Rgb::kRgbx, 0},
    {263, Family::kRgb, false, Rgb::kBgra, 0},          {264, Family::kRgb, false, Rgb::kRgb888, 0},
    {266, Family::kRgb, false, Rgb::kRgba1010102, 0},   {267, Family::kRgb, false, Rgb::kRgb565, 0},
    {274, Family::kBayer16, false, Rgb::kNone, 0},      {276, Family::kBayer16, false, Rgb::kNone, 0},
    {782, Family::kBayer16, false, Rgb::kNone, 0},      {783, Family::kBayer16, false, Rgb::kNone, 0},
    {784, Family::kBayer16, false, Rgb::kNone, 0},      {798, Family::kBayer16, false, Rgb::kNone, 0},
    {794, Family::kBayerPacked, false, Rgb::kNone, 10}, {799, Family::kBayerPacked, false, Rgb::kNone, 10},
    {795, Family::kBayerPacked, false, Rgb::kNone, 12}, {800, Family::kBayerPacked, false, Rgb::kNone, 12},
};

const ShownFormat* FindShown(uint32_t code)
{
    for (const ShownFormat& shown : SHOWN) {
        if (shown.code == code) {
            return &shown;
        }
    }
    return nullptr;
}

uint8_t Clamp(double value)
{
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

void PutYuv(uint8_t* rgb, int y, int u, int v)
{
    rgb[0] = Clamp(y + 1.402 * (v - 128));
    rgb[1] = Clamp(y - 0.344136 * (u - 128) - 0.714136 * (v - 128));
    rgb[2] = Clamp(y + 1.772 * (u - 128));
}

uint16_t Le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Le32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

// Where each plane starts and how far apart its rows are, in bytes.
struct Planes {
    uint64_t luma = 0;
    uint64_t lumaPitch = 0;
    uint64_t u = 0;
    uint64_t v = 0;
    uint64_t chromaPitch = 0;
    uint64_t end = 0;  // the first byte past what is read
};

class Renderer {
public:
    Renderer(const FrameRecord& frame, const ShownFormat& shown, const Planes& planes, Picture& picture)
        : m_data(frame.data.data()), m_shown(shown), m_planes(planes), m_picture(picture)
    {
    }

    void SemiPlanar(uint32_t sampleBytes)
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                const uint8_t* chroma =
                    m_data + m_planes.u + (y / 2) * m_planes.chromaPitch + (x / 2) * 2 * sampleBytes;
                int first = Sample(chroma, sampleBytes);
                int second = Sample(chroma + sampleBytes, sampleBytes);
                int luma = Sample(m_data + m_planes.luma + y * m_planes.lumaPitch + x * sampleBytes, sampleBytes);
                PutYuv(Pixel(x, y), luma, m_shown.crFirst ? second : first, m_shown.crFirst ? first : second);
            }
        }
    }

    void Planar()
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                uint64_t chroma = (y / 2) * m_planes.chromaPitch + x / 2;
                PutYuv(Pixel(x, y), m_data[m_planes.luma + y * m_planes.lumaPitch + x], m_data[m_planes.u + chroma],
                       m_data[m_planes.v + chroma]);
            }
        }
    }

    void Packed422()
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                const uint8_t* pair = m_data + m_planes.luma + y * m_planes.lumaPitch + (x / 2) * 4;
                PutYuv(Pixel(x, y), pair[(x % 2) * 2], pair[1], pair[3]);
            }
        }
    }

    void RgbPixels()
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            const uint8_t* row = m_data + m_planes.luma + y * m_planes.lumaPitch;
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                uint8_t* out = Pixel(x, y);
                switch (m_shown.rgb) {
                    case Rgb::kRgba:
                    case Rgb::kRgbx:
                        std::memcpy(out, row + x * 4, 3);
                        break;
                    case Rgb::kBgra:
                        out[0] = row[x * 4 + 2];
                        out[1] = row[x * 4 + 1];
                        out[2] = row[x * 4];
                        break;
                    case Rgb::kRgb888:
                        std::memcpy(out, row + x * 3, 3);
                        break;
                    case Rgb::kRgba1010102: {
                        uint32_t word = Le32(row + x * 4);
                        for (int c = 0; c < 3; ++c) {
                            out[c] = static_cast<uint8_t>(((word >> (10 * c)) & 0x3FF) >> 2);
                        }
                        break;
                    }
                    case Rgb::kRgb565: {
                        uint16_t word = Le16(row + x * 2);
                        out[0] = static_cast<uint8_t>(((word >> 11) & 0x1F) * 255 / 31);
                        out[1] = static_cast<uint8_t>(((word >> 5) & 0x3F) * 255 / 63);
                        out[2] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
                        break;
                    }
                    case Rgb::kNone:
                        break;
                }
            }
        }
    }

    // One colour per 2x2 cell: its red, the mean of its greens, its blue.
    void Bayer(const std::string& order, uint32_t bits)
    {
        for (uint32_t y = 0; y < m_picture.height; ++y) {
            for (uint32_t x = 0; x < m_picture.width; ++x) {
                uint32_t cellX = std::min(x & ~1u, m_picture.width - 2);
                uint32_t cellY = std::min(y & ~1u, m_picture.height - 2);
                uint32_t red = 0;
                uint32_t green = 0;
                uint32_t blue = 0;
                for (uint32_t i = 0; i < 4; ++i) {
                    uint32_t value = BayerSample(cellX + i % 2, cellY + i / 2, bits);
                    red += order[i] == 'R' ? value : 0;
                    green += order[i] == 'G' ? value : 0;
                    blue += order[i] == 'B' ? value : 0;
                }
                uint8_t* out = Pixel(x, y);
                out[0] = static_cast<uint8_t>(red);
                out[1] = static_cast<uint8_t>(green / 2);
                out[2] = static_cast<uint8_t>(blue);
            }
        }
    }

private:
    uint8_t* Pixel(uint32_t x, uint32_t y) { return m_picture.rgb.data() + (uint64_t{y} * m_picture.width + x) * 3; }

    static int Sample(const uint8_t* at, uint32_t bytes) { return bytes == 1 ? at[0] : Le16(at) >> 8; }

    // The sample's top 8 bits.
    uint32_t BayerSample(uint32_t x, uint32_t y, uint32_t bits) const
    {
        const uint8_t* row = m_data + m_planes.luma + y * m_planes.lumaPitch;
        if (m_shown.family == Family::kBayer16) {
            return std::min<uint32_t>(Le16(row + x * 2) >> (bits - 8), 255);
        }
        // 10-bit: 4 samples in 5 bytes; 12-bit: 2 samples in 3 bytes; the high bytes come first.
        uint32_t group = m_shown.packedBits == 10 ? 4 : 2;
        return row[(x / group) * (group + 1) + x % group];
    }

    const uint8_t* m_data;
    const ShownFormat& m_shown;
    const Planes& m_planes;
    Picture& m_picture;
};

uint32_t Raw16Bits(uint64_t usage)
{
    switch (usage & HalCamera::UsageBit::RAW_BITS_MASK) {
        case HalCamera::UsageBit::RAW_10_BITS:
            return 10;
        case HalCamera::UsageBit::RAW_12_BITS:
            return 12;
        case HalCamera::UsageBit::RAW_14_BITS:
            return 14;
        default:
            return 16;
    }
}

Planes PlanesOf(const ShownFormat& shown, const LayoutReport& layout)
{
    const HalCamera::ImageLayout& prop = layout.prop;
    uint64_t height = layout.input.height;
    Planes planes;
    planes.luma = prop.planeOffsets.empty() ? 0 : prop.planeOffsets[0];
    planes.lumaPitch = prop.byteStride;
    planes.u = prop.uOffset;
    planes.v = prop.vOffset;
    planes.chromaPitch = prop.uStride;
    uint64_t chromaRows = (height + 1) / 2;
    switch (shown.family) {
        case Family::kSemiPlanar8:
        case Family::kSemiPlanar16:
            planes.end = std::max(planes.luma + height * planes.lumaPitch, planes.u + chromaRows * planes.chromaPitch);
            break;
        case Family::kPlanar8:
            planes.end = std::max({planes.luma + height * planes.lumaPitch, planes.u + chromaRows * planes.chromaPitch,
                                   planes.v + chromaRows * prop.vStride});
            break;
        case Family::kBayerPacked: {
            // The packed row length is not stored: it is what the exact size gives each row.
            bool doubled = shown.code == 799 || shown.code == 800;
            planes.lumaPitch = height == 0 ? 0 : layout.getSize / (doubled ? 2 : 1) / height;
            planes.end = planes.luma + height * planes.lumaPitch;
            break;
        }
        default:
            planes.end = planes.luma + height * planes.lumaPitch;
            break;
    }
    return planes;
}

std::string Unshowable(uint32_t code)
{
    const char* words = HalCamera::FormatLayoutWords(code);
    return "format " + std::to_string(code) + " (" + (words != nullptr ? words : "unknown code") +
           ") cannot be shown: cambuf view shows 8-bit and 16-bit YUV 4:2:0, packed YUV 4:2:2, RGB and Bayer RAW "
           "frames";
}

}  // namespace

bool IsBayerOrder(const std::string& order)
{
    return order == "RGGB" || order == "BGGR" || order == "GRBG" || order == "GBRG";
}

std::string RenderFrame(const FrameRecord& frame, const LayoutReport& layout, const std::string& bayerOrder,
                        Picture& picture)
{
    uint32_t resolved = HalCamera::CamImageUtil::ConvertFormat(frame.format, layout.input.usage);
    const ShownFormat* shown = FindShown(resolved);
    if (shown == nullptr) {
        return Unshowable(frame.format);
    }
    bool bayer = shown->family == Family::kBayer16 || shown->family == Family::kBayerPacked;
    if (frame.width == 0 || frame.height == 0 || (bayer && (frame.width < 2 || frame.height < 2))) {
        return "a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " has no picture to show";
    }
    Planes planes = PlanesOf(*shown, layout);
    if (planes.end > frame.data.size()) {
        return "the layout reads " + std::to_string(planes.end) + " bytes, the record holds " +
               std::to_string(frame.data.size());
    }
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgb.assign(uint64_t{frame.width} * frame.height * 3, 0);
    Renderer renderer(frame, *shown, planes, picture);
    switch (shown->family) {
        case Family::kSemiPlanar8:
            renderer.SemiPlanar(1);
            break;
        case Family::kSemiPlanar16:
            renderer.SemiPlanar(2);
            break;
        case Family::kPlanar8:
            renderer.Planar();
            break;
        case Family::kPacked422:
            renderer.Packed422();
            break;
        case Family::kRgb:
            renderer.RgbPixels();
            break;
        case Family::kBayer16:
            renderer.Bayer(bayerOrder, Raw16Bits(layout.input.usage));
            break;
        case Family::kBayerPacked:
            renderer.Bayer(bayerOrder, shown->packedBits);
            break;
    }
    return "";
}

}  // namespace Cambuf
