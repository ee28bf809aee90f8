/*
 * Reads system parameters into a fixed buffer and turns the boolean ones into 0 or 1, the boolean
 * read being built on the text read.
 */
#include "log/os_property.h"

#include <cstring>

#include "parameter.h"

namespace HalCamera {
namespace Os {

int32_t Property::GetParameterText(const char* name, char (&value)[VALUE_MAX], const char* defaultValue)
{
    memset(value, 0, sizeof(value));
    return GetParameter(name, defaultValue, value, VALUE_MAX);
}

int8_t Property::GetParameterBool(std::string name, int8_t defaultValue)
{
    char value[VALUE_MAX];
    int32_t length = GetParameterText(name.c_str(), value);
    // The count picks the comparison: "y" has length 1 and is judged by its character, "true" by
    // strcmp. Empty, failed and unlisted values, such as "TRUE", reach the default.
    if (length == 1) {
        if (value[0] == '0' || value[0] == 'n') {
            return 0;
        }
        if (value[0] == '1' || value[0] == 'y') {
            return 1;
        }
    } else if (length > 1) {
        if (strcmp(value, "no") == 0 || strcmp(value, "false") == 0 || strcmp(value, "off") == 0) {
            return 0;
        }
        if (strcmp(value, "yes") == 0 || strcmp(value, "true") == 0 || strcmp(value, "on") == 0) {
            return 1;
        }
    }
    return defaultValue;
}

}  // namespace Os
}  // namespace HalCamera
