// The registry: the three operations of the calculator of a format code.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_SIZE_STRIDE_CALCULATOR_H
#define CAMERA_BUFFER_IMAGE_FORMAT_SIZE_STRIDE_CALCULATOR_H

#include <cstdint>

#include "image_property.h"
#include "usage.h"

namespace HalCamera {

// All three empty for a code without a calculator.
struct SizeStrideCalculator {
    void (*Calc)(ImageProperty& prop, const Usage& usage) = nullptr;
    uint32_t (*GetStride)(uint32_t width, const Usage& usage) = nullptr;
    uint64_t (*GetSize)(uint32_t width, uint32_t height, const Usage& usage) = nullptr;
};

// Takes a resolved code (CamImageUtil::ConvertFormat).
SizeStrideCalculator GetSizeStrideCalculator(uint32_t format);

// "Simple_C<4>" for 261; nullptr for a code without a calculator.
const char* GetSizeStrideCalculatorName(uint32_t format);

}  // namespace HalCamera

#endif
