// The registry: the three operations of the calculator of a format code.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_SIZE_STRIDE_CALCULATOR_H
#define CAMERA_BUFFER_IMAGE_FORMAT_SIZE_STRIDE_CALCULATOR_H

#include <cstdint>

#include "image_format/format_calculator_table.h"
#include "image_property.h"
#include "usage.h"

namespace HalCamera {

// All three empty for a code without a calculator. Calc answers the size
// it wrote into prop.
struct SizeStrideCalculator {
    uint64_t (*Calc)(ImageProperty& prop, const Usage& usage) = nullptr;
    uint32_t (*GetStride)(uint32_t width, const Usage& usage) = nullptr;
    uint64_t (*GetSize)(uint32_t width, uint32_t height, const Usage& usage) = nullptr;
};

// The size comes back in a register: read back from prop, it would wait on
// the calculator's store.
template <class Calculator>
uint64_t CalcAndSize(ImageProperty& prop, const Usage& usage)
{
    Calculator::Calc(prop, usage);
    return prop.size;
}

template <class Calculator>
constexpr SizeStrideCalculator OperationsOf()
{
    return {&CalcAndSize<Calculator>, &Calculator::GetStride, &Calculator::GetSize};
}

namespace Registry {
constexpr uint32_t FIRST_CODE = 257;
constexpr uint32_t LAST_CODE = 809;

struct Table {
    SizeStrideCalculator entries[LAST_CODE - FIRST_CODE + 1];
};

constexpr Table Build()
{
    Table table{};
#define CALCULATOR_ENTRY(code, calculator, unit) \
    table.entries[code - FIRST_CODE] = OperationsOf<calculator<unit, code>>();
    IMAGE_FORMAT_CALCULATORS(CALCULATOR_ENTRY)
#undef CALCULATOR_ENTRY
    return table;
}

// Hidden: each entry point reaches it without a symbol lookup.
inline constexpr Table TABLE __attribute__((visibility("hidden"))) = Build();
}  // namespace Registry

// Takes a resolved code (ResolveFormatAlias). A constant table indexed by
// code rather than a switch: every Calc goes through it.
inline SizeStrideCalculator GetSizeStrideCalculator(uint32_t format)
{
    if (__builtin_expect(format < Registry::FIRST_CODE || format > Registry::LAST_CODE, 0)) {
        return {};
    }
    return Registry::TABLE.entries[format - Registry::FIRST_CODE];
}

// "Simple_C<4>" for 261; nullptr for a code without a calculator.
const char* GetSizeStrideCalculatorName(uint32_t format);

}  // namespace HalCamera

#endif
