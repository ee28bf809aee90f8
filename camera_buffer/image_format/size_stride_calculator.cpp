/*
 * Names the calculator of a format code from the same macro list that fills the registry table, so
 * both know the same codes.
 */
#include "image_format/size_stride_calculator.h"

namespace HalCamera {

const char* GetSizeStrideCalculatorName(uint32_t format)
{
    switch (format) {
#define CALCULATOR_NAME_CASE(code, calculator, unit) \
    case code:                                       \
        return #calculator "<" #unit ">";
        IMAGE_FORMAT_CALCULATORS(CALCULATOR_NAME_CASE)
#undef CALCULATOR_NAME_CASE
        default:
            return nullptr;
    }
}

}  // namespace HalCamera
