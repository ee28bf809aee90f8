// Terms shared by the layout tables of the format calculators. Row values are
// carried in 64 bits so that the products of extreme widths cannot wrap; they
// are narrowed only where a 32-bit record field receives them.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_LAYOUT_TERMS_H
#define CAMERA_BUFFER_IMAGE_FORMAT_LAYOUT_TERMS_H

#include <cstdint>

#include "image_property.h"
#include "usage.h"

namespace HalCamera {
namespace Layout {

// (x + n - 1) AND NOT (n - 1). The tables also apply this bit formula with
// n = 5, 192 and 384; the result is then at least x but not a multiple of n.
constexpr uint64_t Up(uint64_t x, uint64_t n)
{
    return (x + n - 1) & ~(n - 1);
}

// The 32-bit fields of the image record.
constexpr uint32_t Field(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

// HC: padded row counts, unless the buffer is unaligned or bypasses the
// display engine; a height-aligned usage pads in every case.
inline bool RowsAligned(const Usage& usage)
{
    return (!usage.UsageNotAligned() && usage.UsageForDss()) || usage.UsageHeightAligned();
}

inline uint64_t Rows(uint64_t height, uint64_t unit, const Usage& usage)
{
    return RowsAligned(usage) ? Up(height, unit) : height;
}

// The first chroma row of a semi-planar frame: after the unpadded luma rows
// unless the heights are aligned, also when the size counts padded luma rows.
inline uint64_t ChromaStartRow(uint64_t height, uint64_t unit, const Usage& usage)
{
    return usage.UsageHeightAligned() ? Up(height, unit) : height;
}

// W1: the 8-bit row length.
inline uint64_t W1(uint64_t width, const Usage& usage)
{
    if (usage.UsageNotAligned()) {
        return width;
    }
    return usage.UsageForAlgorithm() ? Up(width, 128) : Up(width, 64);
}

// W2: the 16-bit row length; the algorithm usage asks for the same 128 bytes.
inline uint64_t W2(uint64_t width, const Usage& usage)
{
    return usage.UsageNotAligned() ? 2 * width : Up(2 * width, 128);
}

// Layouts whose stride and byte stride are the width and whose size is what
// the calculator's own GetSize answers.
template <class Calculator>
class WidthStride {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        prop.stride = prop.width;
        prop.byteStride = prop.width;
        prop.size = Calculator::GetSize(prop.width, prop.height, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return width; }
};

}  // namespace Layout
}  // namespace HalCamera

#endif
