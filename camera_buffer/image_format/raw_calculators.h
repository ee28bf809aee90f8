// Calculators of the raw, interleaved and packed layouts, and of those with a
// 1/16 side plane. Class templates over (bytes per sample unit, format code).
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_RAW_CALCULATORS_H
#define CAMERA_BUFFER_IMAGE_FORMAT_RAW_CALCULATORS_H

#include <cmath>
#include <cstdint>

#include "image_format/layout_terms.h"
#include "image_property.h"
#include "usage.h"

namespace HalCamera {

// Raw 16-bit rows; the plane offsets go to offsetVec. Sizes by code:
//   274, 276   S
//   798        2S
//   782        S + S/4
//   783        S + S/16
//   784        S + S/16 + S/4 (and a third plane at S + S/4)
template <uint32_t B, uint32_t CODE>
class Raw16_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t row = Layout::W2(prop.width, usage);
        uint64_t plane = row * Layout::Rows(prop.height, 8, usage);
        prop.byteStride = Layout::Field(row);
        prop.stride = Layout::Field(row / 2);
        prop.offsetVec.push_back(0);
        prop.offsetVec.push_back(Layout::Field(plane));
        if constexpr (CODE == 784) {
            prop.offsetVec.push_back(Layout::Field(plane + plane / 4));
        }
        prop.size = SizeOf(plane);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage)
    {
        return Layout::Field(Layout::W2(width, usage) / 2);
    }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return SizeOf(Layout::W2(width, usage) * Layout::Rows(height, 8, usage));
    }

private:
    static uint64_t SizeOf(uint64_t plane)
    {
        if constexpr (CODE == 798) {
            return 2 * plane;
        } else if constexpr (CODE == 782) {
            return plane + plane / 4;
        } else if constexpr (CODE == 783) {
            return plane + plane / 16;
        } else if constexpr (CODE == 784) {
            return plane + plane / 16 + plane / 4;
        } else {
            return plane;
        }
    }
};

// Interleaved 2-byte rows plus a quarter-resolution plane padded to 32 KiB.
template <uint32_t B, uint32_t CODE>
class Yuv422I_Plus_1_4_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t row = Layout::W2(prop.width, usage);
        uint64_t plane = row * Layout::Rows(prop.height, 8, usage);
        prop.byteStride = Layout::Field(row);
        prop.stride = Layout::Field(row / 2);
        prop.offsetVec.push_back(0);
        prop.offsetVec.push_back(Layout::Field(plane));
        prop.size = plane + QuarterPlane(prop.width, prop.height);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage)
    {
        return Layout::Field(Layout::W2(width, usage) / 2);
    }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return Layout::W2(width, usage) * Layout::Rows(height, 8, usage) + QuarterPlane(width, height);
    }

private:
    static uint64_t QuarterPlane(uint64_t width, uint64_t height)
    {
        return Layout::Up(Layout::Up(width / 2, 128) * (height / 2), 32768);
    }
};

namespace Layout {
// The 1/16 side plane: m x (h / 4) bytes with m = up((10 x (w / 4)) / 4, 128).
inline uint64_t SixteenthPlane(uint64_t width, uint64_t height)
{
    return Up((10 * (width / 4)) / 4, 128) * (height / 4);
}
}  // namespace Layout

// 772: rows reduced by the ISP's ratio, a 1/16 plane and a 128-byte tail.
template <uint32_t B, uint32_t CODE>
class Yuv420SP_10Bits_Plus_1_16_C {
public:
    static void Calc(ImageProperty& prop, const Usage&)
    {
        uint64_t row = ByteStride(prop.width);
        uint64_t plane = Layout::Up(prop.height * row, 128);
        prop.offsetVec.push_back(0);
        prop.stride = prop.width;
        prop.byteStride = Layout::Field(row);
        prop.offsetVec.push_back(Layout::Field(plane));
        prop.size = plane + Layout::SixteenthPlane(prop.width, prop.height) + 128;
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return width; }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        return Layout::Up(height * ByteStride(width), 128) + Layout::SixteenthPlane(width, height) + 128;
    }

private:
    // Single precision, one step at a time, as the ISP derives it; the
    // rounding of each step is part of the row length.
    static uint64_t ByteStride(uint64_t width)
    {
        float row = static_cast<float>(Layout::Up(width, 64));
        row = row * 1.5F;
        row = row * 10.0F;
        row = row * 0.125F;
        row = row / 2.4F;
        return static_cast<uint64_t>(std::ceil(row));
    }
};

// 776: 40 bytes per 16 pixels over half the rows, a 1/16 plane, a 128-byte tail.
template <uint32_t B, uint32_t CODE>
class Yuv422I_10Bits_Plus_1_16_C {
public:
    static void Calc(ImageProperty& prop, const Usage&)
    {
        uint64_t row = ByteStride(prop.width);
        uint64_t plane = row * (prop.height / 2);
        prop.offsetVec.push_back(0);
        prop.stride = prop.width;
        prop.byteStride = Layout::Field(row);
        prop.offsetVec.push_back(Layout::Field(plane));
        prop.size = plane + Layout::SixteenthPlane(prop.width, prop.height) + 128;
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return width; }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        return ByteStride(width) * (height / 2) + Layout::SixteenthPlane(width, height) + 128;
    }

private:
    static uint64_t ByteStride(uint64_t width) { return Layout::Up(((width + 15) / 16) * 40, 128); }
};

// 777 (and 809): Calc lays out 4 bytes per pixel, while GetStride and GetSize
// answer by the 2-byte rule; callers rely on both.
template <uint32_t B, uint32_t CODE>
class Yuv422I_10Bits_Uncomp_Plus_1_16_C {
public:
    static void Calc(ImageProperty& prop, const Usage&)
    {
        uint64_t row = Layout::Up(4 * static_cast<uint64_t>(prop.width), 128);
        uint64_t plane = row * prop.height;
        prop.offsetVec.push_back(0);
        prop.stride = prop.width;
        prop.byteStride = Layout::Field(row);
        prop.offsetVec.push_back(Layout::Field(plane));
        prop.size = plane + SidePlane(prop.width, prop.height);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage)
    {
        return Layout::Field(Layout::W2(width, usage) / 2);
    }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return Layout::W2(width, usage) * Layout::Rows(height, 8, usage) + SidePlane(width, height);
    }

private:
    static uint64_t SidePlane(uint64_t width, uint64_t height) { return Layout::Up(width & ~3ULL, 128) * (height / 4); }
};

// 809 shares all three operations of 777.
template <uint32_t B, uint32_t CODE>
class Yuv420SP_10Bits_Uncomp_Plus_1_16_C : public Yuv422I_10Bits_Uncomp_Plus_1_16_C<B, CODE> {
};

// Packed raw rows in units of 640 bits (10-bit: 794, 799) or 384 bits (12-bit:
// 795, 800), an even number of units per row; 799 and 800 are twice the size.
// The packed row length is not stored: stride and byteStride are the width.
template <uint32_t B, uint32_t CODE>
class Packed_C : public Layout::WidthStride<Packed_C<B, CODE>> {
public:
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        return (DOUBLED ? 2 : 1) * RowBytes(width) * height;
    }
    // The row length a device steps by.
    static uint64_t RowBytes(uint32_t width)
    {
        uint64_t units = (BITS_PER_PIXEL * static_cast<uint64_t>(width) + UNIT_BITS - 1) / UNIT_BITS;
        return ((units + 1) & ~1ULL) * (UNIT_BITS / 8);
    }

private:
    static constexpr bool TWELVE_BITS = (CODE == 795 || CODE == 800);
    static constexpr bool DOUBLED = (CODE == 799 || CODE == 800);
    static constexpr uint64_t BITS_PER_PIXEL = TWELVE_BITS ? 12 : 10;
    static constexpr uint64_t UNIT_BITS = TWELVE_BITS ? 384 : 640;
};

}  // namespace HalCamera

#endif
