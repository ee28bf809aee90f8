// Calculators of the single-plane, semi-planar and planar layouts. Each is a
// class template over (bytes per pixel, format code) with three static
// operations: Calc fills the record, GetStride and GetSize answer one value.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_PLANE_CALCULATORS_H
#define CAMERA_BUFFER_IMAGE_FORMAT_PLANE_CALCULATORS_H

#include <algorithm>
#include <cstdint>

#include "image_format/calculator_log.h"
#include "image_format/layout_terms.h"
#include "image_property.h"
#include "usage.h"

namespace HalCamera {

// One plane of B bytes per pixel.
//   B   default row alignment   padded row unit
//   1   64                      16
//   2   128                     8
//   3   up(R, 192)              up(h, 5)
//   4   256                     4
//   6   up(R, 384)              2
//   8   512                     2
template <uint32_t B, uint32_t CODE>
class Simple_C {
public:
    // byteStride counts bytes and stride counts pixels. The size uses the 64-bit row, not the
    // narrowed field, so it agrees with GetSize.
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t byteStride = ByteStride(prop.width, usage);
        prop.byteStride = Layout::Field(byteStride);
        prop.stride = Layout::Field(byteStride / B);
        prop.size = byteStride * Layout::Rows(prop.height, ROW_UNIT, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage)
    {
        return Layout::Field(ByteStride(width, usage) / B);
    }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return ByteStride(width, usage) * Layout::Rows(height, ROW_UNIT, usage);
    }

private:
    // Integer division: 3 bytes per pixel give 5 and 6 give 2. B must not exceed 16, since a unit
    // of 0 makes Layout::Up return 0.
    static constexpr uint64_t ROW_UNIT = 16 / B;

    // The unaligned usage is tested first and wins over the algorithm usage. For 4 bytes per pixel
    // and width 1050 the row is 4200 bytes: kept as it is when unaligned, 4224 (stride 1056) for
    // the algorithm usage, 4352 (stride 1088) otherwise.
    static uint64_t ByteStride(uint64_t width, const Usage& usage)
    {
        uint64_t row = width * B;
        if (usage.UsageNotAligned()) {
            return row;
        }
        // With B = 3 and width 100, 300 bytes become 320 by the bit formula, and the stride is 320
        // / 3 = 106, rounded down.
        return usage.UsageForAlgorithm() ? Layout::Up(row, 128) : Layout::Up(row, 64 * B);
    }
};

// 257, 259: opaque blocks of one row. 769: an unaligned 8-bit plane.
template <uint32_t B, uint32_t CODE>
class Plain_C : public Layout::WidthStride<Plain_C<B, CODE>> {
public:
    // Also called by Calc in WidthStride, which has set both strides to the width by then.
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        if constexpr (CODE == 769) {
            return static_cast<uint64_t>(width) * height;
        } else {
            // The width is the byte count of the block, so any height but 1 is logged and answered
            // with 0.
            if (height != 1) {
                LogBlobHeightFailure(height, CODE);
                return 0;
            }
            return width;
        }
    }
};

// 8-bit 4:2:0: a luma plane and one interleaved chroma plane of the same row
// length and about half the rows.
template <uint32_t B, uint32_t CODE>
class Yuv420SP_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t row = Layout::W1(prop.width, usage);
        prop.stride = Layout::Field(row);
        prop.byteStride = Layout::Field(row);
        prop.uStride = Layout::Field(row);
        prop.vStride = Layout::Field(row);
        prop.uOffset = Layout::Field(row * Layout::ChromaStartRow(prop.height, 16, usage));
        prop.vOffset = prop.uOffset;
        prop.size = GetSize(prop.width, prop.height, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage) { return Layout::Field(Layout::W1(width, usage)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        uint64_t row = Layout::W1(width, usage);
        uint64_t size = row * Layout::Rows(height, 16, usage) + GetExtraSize(width, height, height / 2 + 1, usage);
        if (usage.UsageForAlgorithm()) {
            // Its chroma area, up(w / 2, 128) x h, can end before the
            // (h + 1) / 2 rows a device writes (odd heights and widths).
            size = std::max(size, row * (Layout::ChromaStartRow(height, 16, usage) + (height + 1) / 2));
        }
        return size;
    }
    // The chroma plane.
    static uint64_t GetExtraSize(uint64_t width, uint64_t height, uint64_t chromaRows, const Usage& usage)
    {
        if (usage.UsageForAlgorithm()) {
            return Layout::Up(width / 2, 128) * height;
        }
        return Layout::W1(width, usage) * Layout::Rows(chromaRows, 16, usage);
    }
};

// As 8-bit 4:2:0, twice the size.
template <uint32_t B, uint32_t CODE>
class Yuv420SP_2X_Y8_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        Yuv420SP_C<B, CODE>::Calc(prop, usage);
        // Only the size doubles; strides and offsets stay those of the single image. It happens
        // before ImageFormatCalc rounds to 4096, and GetSize doubles the same unrounded value.
        prop.size *= 2;
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage)
    {
        return Yuv420SP_C<B, CODE>::GetStride(width, usage);
    }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        return 2 * Yuv420SP_C<B, CODE>::GetSize(width, height, usage);
    }
};

// 4:2:0 semi-planar with 2-byte samples; the luma row is up(w, 64) samples
// whatever the usage.
template <uint32_t B, uint32_t CODE>
class Yuv420SP_10Bits_C {
public:
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t samples = Layout::Up(prop.width, 64);
        uint64_t row = B * samples;
        prop.stride = Layout::Field(samples);
        prop.byteStride = Layout::Field(row);
        prop.uStride = Layout::Field(row);
        prop.vStride = Layout::Field(row);
        prop.uOffset = Layout::Field(row * Layout::ChromaStartRow(prop.height, 8, usage));
        prop.vOffset = prop.uOffset;
        prop.size = GetSize(prop.width, prop.height, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return Layout::Field(Layout::Up(width, 64)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        uint64_t samples = Layout::Up(width, 64);
        uint64_t row = B * samples;
        uint64_t size = row * Layout::Rows(height, 8, usage) + ChromaSize(samples, height, usage);
        if (usage.UsageForAlgorithm()) {
            // As for 8 bits: never less than the (h + 1) / 2 chroma rows.
            size = std::max(size, row * (Layout::ChromaStartRow(height, 8, usage) + (height + 1) / 2));
        }
        return size;
    }

private:

    static uint64_t ChromaSize(uint64_t samples, uint64_t height, const Usage& usage)
    {
        // The 8-bit rule's area with two-byte samples: its up(samples / 2, 128)
        // rows held half the chroma plane.
        if (usage.UsageForAlgorithm()) {
            return Layout::Up(samples, 128) * height;
        }
        uint64_t row = usage.UsageNotAligned() ? B * samples : Layout::Up(B * samples, 128);
        return row * Layout::Rows(height / 2 + 1, 8, usage);
    }
};

// 8-bit 4:2:0 planar; 271 puts the V plane first, 514 the U plane. An odd
// height is refused with size 0: its last luma row would have no chroma row,
// while a device writing the frame writes (height + 1) / 2 of them.
template <uint32_t B, uint32_t CODE>
class Yuv420P_C {
public:
    static void Calc(ImageProperty& prop, const Usage&)
    {
        uint64_t row = Layout::Up(prop.width, 16);
        uint64_t chromaRow = ChromaRow(row);
        prop.stride = Layout::Field(row);
        prop.byteStride = Layout::Field(row);
        prop.uStride = Layout::Field(chromaRow);
        prop.vStride = Layout::Field(chromaRow);
        if (!EvenHeight(prop.height)) {
            prop.size = 0;
            return;
        }
        uint64_t lumaSize = row * prop.height;
        uint64_t chromaSize = chromaRow * (prop.height / 2);
        if constexpr (CODE == 271) {
            prop.vOffset = Layout::Field(lumaSize);
            prop.uOffset = Layout::Field(lumaSize + chromaSize);
        } else {
            prop.uOffset = Layout::Field(lumaSize);
            prop.vOffset = Layout::Field(lumaSize + chromaSize);
        }
        prop.size = lumaSize + 2 * chromaSize;
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return Layout::Field(Layout::Up(width, 16)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        if (!EvenHeight(height)) {
            return 0;
        }
        uint64_t row = Layout::Up(width, 16);
        return row * height + ChromaRow(row) * height;
    }

private:
    static uint64_t ChromaRow(uint64_t row) { return Layout::Up(row / 2, 16); }
    static bool EvenHeight(uint32_t height)
    {
        if (height % 2 != 0) {
            LogPlanarHeightFailure(height, CODE);
            return false;
        }
        return true;
    }
};

// One 16-bit plane of 16-pixel aligned rows.
template <uint32_t B, uint32_t CODE>
class Y16_C {
public:
    static void Calc(ImageProperty& prop, const Usage&)
    {
        uint64_t pixels = Layout::Up(prop.width, 16);
        prop.stride = Layout::Field(pixels);
        prop.byteStride = Layout::Field(B * pixels);
        prop.size = B * pixels * prop.height;
    }
    static uint32_t GetStride(uint32_t width, const Usage&) { return Layout::Field(Layout::Up(width, 16)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage&)
    {
        // Equals the size from Calc as long as B is 2, as it is for 278: width 100 gives 224 bytes
        // here and 2 x 112 there.
        return Layout::Up(2 * static_cast<uint64_t>(width), 32) * height;
    }
};

// An 8-bit plane of W1 rows, scaled by NUMERATOR / DENOMINATOR.
template <uint64_t NUMERATOR, uint64_t DENOMINATOR>
class Y8ExtPlane {
public:
    // The strides describe the unscaled 8-bit row; the factor goes into the size alone.
    static void Calc(ImageProperty& prop, const Usage& usage)
    {
        uint64_t row = Layout::W1(prop.width, usage);
        prop.stride = Layout::Field(row);
        prop.byteStride = Layout::Field(row);
        prop.size = GetSize(prop.width, prop.height, usage);
    }
    static uint32_t GetStride(uint32_t width, const Usage& usage) { return Layout::Field(Layout::W1(width, usage)); }
    static uint64_t GetSize(uint32_t width, uint32_t height, const Usage& usage)
    {
        // Multiplies before dividing, so that only the final result is rounded down: 128 x 33
        // bytes x 8 / 5 is 6758, while dividing first would give 6752.
        return Layout::W1(width, usage) * Layout::Rows(height, 16, usage) * NUMERATOR / DENOMINATOR;
    }
};

// 792: size x 8 / 5.
template <uint32_t B, uint32_t CODE>
class Y8_Ext_1_6_C : public Y8ExtPlane<8, 5> {
};

// 793: size x 2.
template <uint32_t B, uint32_t CODE>
class Y8_Ext_2_0_C : public Y8ExtPlane<2, 1> {
};

}  // namespace HalCamera

#endif
