#include "image_format/size_stride_calculator.h"

#include "image_format/format_calculator_table.h"

namespace HalCamera {
namespace {

template <class Calculator>
constexpr SizeStrideCalculator OperationsOf()
{
    return {&Calculator::Calc, &Calculator::GetStride, &Calculator::GetSize};
}

}  // namespace

SizeStrideCalculator GetSizeStrideCalculator(uint32_t format)
{
    switch (format) {
#define CALCULATOR_CASE(code, calculator, unit) \
    case code:                                  \
        return OperationsOf<calculator<unit, code>>();
        IMAGE_FORMAT_CALCULATORS(CALCULATOR_CASE)
#undef CALCULATOR_CASE
        default:
            return {};
    }
}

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
