// Typed reads of system parameters.
#ifndef CAMERA_BUFFER_LOG_OS_PROPERTY_H
#define CAMERA_BUFFER_LOG_OS_PROPERTY_H

#include <cstdint>
#include <string>

namespace HalCamera {
namespace Os {

class Property {
public:
    // Size of the value buffer every parameter read uses.
    static constexpr uint32_t VALUE_MAX = 92;

    // 0 or 1 for the usual spellings of false and true, else defaultValue.
    static int8_t GetParameterBool(std::string name, int8_t defaultValue);
    // Copies the value into value (VALUE_MAX bytes, zeroed first) and returns
    // the parameter service's count; below 1 means unset.
    static int32_t GetParameterText(const std::string& name, char (&value)[VALUE_MAX]);
};

}  // namespace Os
}  // namespace HalCamera

#endif
