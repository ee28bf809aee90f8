// Calculators of the compressed raw layouts: fixed-ratio rows, rows with
// extra height, and block-compressed rows sized by the raw sample depth.
// Class templates over (bytes per sample unit, format code).
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_COMPRESSED_CALCULATORS_H
#define CAMERA_BUFFER_IMAGE_FORMAT_COMPRESSED_CALCULATORS_H

#include <cmath>
#include <cstdint>

#include "image_format/calculator_log.h"
#include "image_format/layout_terms.h"
#include "image_property.h"
#include "usage.h"

namespace HalCamera {

// Raw rows compressed at a fixed ratio: R = ceil((w x 1.25) / d), with d
//   778  1.25
//   779  1.4286 in single precision
//   780  1.6667 in single precision
//   781  none
// Usage bit 33 adds two rows.
template <uint32_t B, uint32_t CODE>
class RawComp_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint32_t row = GetStride(prop.width, usage);
        prop.stride = row;
        prop.byteStride = row;
        prop.size = GetSize(prop.width, prop.height, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return Layout::Field(RowBytes(width)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        uint64_t rows = (usage.GetUsage() & UsageBit::EXTRA_ROWS) != 0 ? height + 2ULL : height;
        return rows * RowBytes(width);
    }

private:
    static uint64_t RowBytes(uint32_t width)
    {
        double compressed = static_cast<double>(width) * 1.25;
        if constexpr (CODE == 778) {
            compressed /= 1.25;
        } else if constexpr (CODE == 779) {
            compressed /= static_cast<double>(1.4286F);
        } else if constexpr (CODE == 780) {
            compressed /= static_cast<double>(1.6667F);
        }
        return Layout::Up(static_cast<uint64_t>(std::ceil(compressed)), 16);
    }
};

// Raw rows with extra height: w x floor(h x k / 10), k = 10, 11, 12 for
// 785, 786, 787.
template <uint32_t B, uint32_t CODE>
class Fbcd_Raw_C : public Layout::WidthStride<Fbcd_Raw_C<B, CODE>> {
public:
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        return static_cast<uint64_t>(width) * ((static_cast<uint64_t>(height) * HEIGHT_TENTHS) / 10);
    }

private:
    static constexpr uint64_t HEIGHT_TENTHS = (CODE == 785) ? 10 : (CODE == 786) ? 11 : 12;
};

namespace Layout {
// Block-compressed rows: blocks of 64 pixels of up(bits x 16 / 3, 16) bytes
// (64 for 10 and 12 bits, 80 for 14), 16 bytes per row and 64 per image.
// Without a single raw depth in the usage the base is 0.
template <uint32_t CODE>
uint64_t GetFbcdSize(uint32_t width, uint32_t height, const Usage& usage)
{
    uint32_t bits = usage.BitFromUsage();
    if (bits == 0) {
        LogFbcdBitDepthFailure(usage.GetUsage(), CODE);
        return 0;
    }
    uint64_t blockBytes = Up(bits * 16 / 3, 16);
    uint64_t blocks = (static_cast<uint64_t>(width) + 63) / 64;
    return (blockBytes * blocks + 16) * height + 64;
}
}  // namespace Layout

// 788: the block-compressed base alone.
template <uint32_t B, uint32_t CODE>
class Fbcd_C : public Layout::WidthStride<Fbcd_C<B, CODE>> {
public:
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return Layout::GetFbcdSize<CODE>(width, height, usage);
    }
};

// The base plus side planes, computed also when the base is 0:
//   789  base + P1
//   790  base + P2
//   791  base + P1 + P2
// P1: with usage bit 24, (h / 2) x (up(w / 2, 64) + 16) + 64; else base / 4.
// P2: up(w, 64) x up(h, 16) / 8, down to a multiple of 128.
template <uint32_t B, uint32_t CODE>
class Fbcd_Plus_C : public Layout::WidthStride<Fbcd_Plus_C<B, CODE>> {
public:
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        uint64_t base = Layout::GetFbcdSize<CODE>(width, height, usage);
        uint64_t size = base;
        if constexpr (CODE == 789 || CODE == 791) {
            size += P1(width, height, base, usage);
        }
        if constexpr (CODE == 790 || CODE == 791) {
            size += P2(width, height);
        }
        return size;
    }

private:
    static uint64_t P1(uint64_t width, uint64_t height, uint64_t base, const Usage& usage)
    {
        if ((usage.GetUsage() & UsageBit::RAW_10_BITS) != 0) {
            return (height / 2) * (Layout::Up(width / 2, 64) + 16) + 64;
        }
        return base / 4;
    }
    static uint64_t P2(uint64_t width, uint64_t height)
    {
        return ((Layout::Up(width, 64) * Layout::Up(height, 16)) / 8) & ~127ULL;
    }
};

}  // namespace HalCamera

#endif
