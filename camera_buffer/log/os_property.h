// Reads of system parameters: every parameter of the library is read here.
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
    // Copies the value, or defaultValue when the parameter is unset, into
    // value (zeroed first) and returns the parameter service's count: the
    // length of the value, 0 when it is empty, negative when the read failed.
    static int32_t GetParameterText(const char* name, char (&value)[VALUE_MAX], const char* defaultValue = "");
};

}  // namespace Os
}  // namespace HalCamera

#endif
