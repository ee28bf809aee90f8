// The library's JSON configuration file under the HAL repository path.
#ifndef CAMERA_BUFFER_LOG_BUFFER_CONFIG_H
#define CAMERA_BUFFER_LOG_BUFFER_CONFIG_H

#include <cstdint>
#include <string>

#include <json/json.h>

namespace HalCamera {
namespace BufferConfig {

enum class LoadResult {
    NOT_OPENED,
    NOT_PARSED,
    PARSED,
};

std::string Path();
LoadResult Load(Json::Value& root);

// A top-level member that holds a non-negative integer; false when the member
// is absent, null or of another type, so a wrong value never throws.
bool ReadUInt(const Json::Value& root, const char* key, uint32_t& value);
// A top-level member as text: a string, or a non-negative integer in decimal.
bool ReadText(const Json::Value& root, const char* key, std::string& value);

}  // namespace BufferConfig
}  // namespace HalCamera

#endif
