/*
 * Parses the configuration file into a JSON tree and reads single top-level members from it with a
 * type check. Load reopens and reparses the file on each call and keeps nothing, so the caller
 * owns the tree it then hands to the readers. Both readers look a key up through Member and write
 * their output only on success, so a default set beforehand survives.
 */
#include "log/buffer_config.h"

#include <fstream>

#include "hal_repository_path.h"

namespace HalCamera {
namespace BufferConfig {
namespace {

const Json::Value* Member(const Json::Value& root, const char* key)
{
    // Json::Value::find accepts only an object or null, so a file whose top level is an array or a
    // number has to be turned away first.
    if (!root.isObject()) {
        return nullptr;
    }
    const Json::Value* member = root.find(key, key + std::char_traits<char>::length(key));
    return (member != nullptr && !member->isNull()) ? member : nullptr;
}

}  // namespace

std::string Path()
{
    return GetHalRepositoryPath() + "/system/QORTBufferConfig.json";
}

LoadResult Load(Json::Value& root)
{
    std::ifstream file(Path(), std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return LoadResult::NOT_OPENED;
    }
    Json::CharReaderBuilder builder;
    std::string errors;
    bool parsed = Json::parseFromStream(builder, file, &root, &errors);
    return (parsed && errors.empty()) ? LoadResult::PARSED : LoadResult::NOT_PARSED;
}

bool ReadUInt(const Json::Value& root, const char* key, uint32_t& value)
{
    const Json::Value* member = Member(root, key);
    // isUInt also checks the range: -1 and 4294967296 are refused, so asUInt cannot throw here.
    if (member == nullptr || !member->isUInt()) {
        return false;
    }
    value = member->asUInt();
    return true;
}

bool ReadText(const Json::Value& root, const char* key, std::string& value)
{
    const Json::Value* member = Member(root, key);
    if (member == nullptr) {
        return false;
    }
    if (member->isString()) {
        value = member->asString();
        return true;
    }
    if (member->isUInt64()) {
        value = member->asString();
        return true;
    }
    return false;
}

}  // namespace BufferConfig
}  // namespace HalCamera
