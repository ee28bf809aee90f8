// Shared helpers of the image format tests.
#ifndef CAMBUF_TESTS_IMAGE_FORMAT_LAYOUT_TEST_SUPPORT_H
#define CAMBUF_TESTS_IMAGE_FORMAT_LAYOUT_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "camera_buffer_status.h"
#include "image_format/image_format_calc.h"
#include "image_property.h"
#include "usage.h"

namespace CambufTest {

// Runs Calc on a property built from a width, height and format, hands it back with the status,
// and supplies the page rounding to compare with, which takes 1 to 4096 and keeps 0 and whole
// multiples of 4096.
constexpr uint64_t Page(uint64_t size)
{
    return (size + 4095) & ~4095ULL;
}

struct CalcResult {
    int32_t status;
    HalCamera::ImageProperty prop;
};

inline CalcResult RunCalc(uint32_t format, uint32_t width, uint32_t height, uint64_t usage)
{
    // The 0 only fills the aggregate until the status of Calc replaces it.
    CalcResult result{0, HalCamera::ImageProperty(width, height, format)};
    result.status = HalCamera::ImageFormatCalc::Calc(HalCamera::Usage(usage), result.prop);
    return result;
}

// Every format code with a calculator.
inline const std::vector<uint32_t>& CalculatorCodes()
{
    // Built on the first call and then shared by reference; C++11 makes that initialisation safe
    // when threads race for it.
    static const std::vector<uint32_t> codes = {257, 259, 261, 262, 263, 264, 265, 266, 267, 269, 271, 273, 274, 276,
                                                277, 278, 281, 513, 514, 769, 770, 771, 772, 773, 774, 775, 776, 777,
                                                778, 779, 780, 781, 782, 783, 784, 785, 786, 787, 788, 789, 790, 791,
                                                792, 793, 794, 795, 796, 797, 798, 799, 800, 801, 809};
    return codes;
}

}  // namespace CambufTest

#endif
