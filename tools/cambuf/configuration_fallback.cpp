/*
 * Looks at the configuration file the library would read and tells the user, at most once a run,
 * when it is missing or unusable. A file that exists is only examined, through
 * ConfigurationProblem, and stays in force. When there is none, the constructor points the
 * repository path at a scratch folder holding the default file, and the destructor puts the old
 * path back.
 */
#include "configuration_fallback.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "camera_buffer_layout.h"
#include "devsim/default_configuration.h"
#include "hal_repository_path.h"

namespace Cambuf {
namespace {

constexpr const char MAX_SIZE_KEY[] = "MaxIonAllocBuffSize";

void Note(CommandIo& io, const std::string& text)
{
    // The flag lives in CommandIo, not in the fallback object, so it also holds across several
    // objects sharing one io.
    if (io.options.quiet || io.configurationNoted) {
        return;
    }
    io.configurationNoted = true;
    std::fprintf(io.err, "cambuf: note: %s\n", text.c_str());
}

std::string DefaultLimitText()
{
    constexpr uint64_t DEFAULT_MAX_SIZE = HalCamera::DEFAULT_MAX_ALLOC_SIZE;
    char text[96];
    std::snprintf(text, sizeof(text), "the default limit 0x%" PRIx64 " bytes (%" PRIu64 " MiB) applies",
                  DEFAULT_MAX_SIZE, DEFAULT_MAX_SIZE >> 20);
    return text;
}

// jsoncpp's "* Line 1, Column 2\n  Missing '}'\n" as one line.
std::string OneLine(const std::string& errors)
{
    std::string line;
    bool space = false;
    for (char c : errors) {
        bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank || (c == '*' && line.empty())) {
            space = !line.empty();
            continue;
        }
        if (space) {
            line.push_back(' ');
            space = false;
        }
        line.push_back(c);
    }
    return line;
}

}  // namespace

std::string ConfigurationProblem(const std::string& content)
{
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream stream(content);
    if (!Json::parseFromStream(builder, stream, &root, &errors) || !errors.empty()) {
        return "is not valid JSON (" + OneLine(errors) + "): the library ignores the file, and " + DefaultLimitText();
    }
    // Has to precede the key lookup, because jsoncpp allows a lookup by name only on an object or
    // null.
    if (!root.isObject()) {
        return "holds no JSON object: the library ignores the file, and " + DefaultLimitText();
    }
    // An absent key reads as null, so leaving the key out and writing null are both accepted.
    const Json::Value& limit = root[MAX_SIZE_KEY];
    if (limit.isNull()) {
        return "";
    }
    // A plain 1000 would be taken as 0x1000, which is 4096, so the number is reported although it
    // is valid JSON.
    if (limit.isUInt64()) {
        // The library scans the number's decimal text as hexadecimal digits.
        std::string digits = limit.asString();
        return std::string("gives ") + MAX_SIZE_KEY + " as the number " + digits + ", which the library reads as 0x" +
               digits + ": write it as a string of hexadecimal digits";
    }
    unsigned long value = 0;
    // The type test guards asCString, which rejects other types. The %lx conversion takes digits
    // with or without a 0x prefix.
    if (limit.isString() && std::sscanf(limit.asCString(), "%lx", &value) == 1) {
        return "";
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return std::string("gives ") + MAX_SIZE_KEY + " " + Json::writeString(writer, limit) +
           ", which is no hexadecimal number: the library ignores that key, and " + DefaultLimitText();
}

ConfigurationFallback::ConfigurationFallback(CommandIo& io)
{
    std::string path = HalCamera::CameraBufferLayout::ConfigurationPath();
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (file.is_open()) {
        std::stringstream content;
        content << file.rdbuf();
        std::string problem = ConfigurationProblem(content.str());
        if (!problem.empty()) {
            Note(io, "the configuration file " + path + " " + problem);
        }
        // Returning here leaves both members empty, so the destructor has nothing to restore.
        return;
    }
    Note(io, "no configuration file " + path + " (it would hold {\"" + MAX_SIZE_KEY +
                 "\": \"<limit in hexadecimal bytes>\"}): " + DefaultLimitText());
    m_scratch.emplace("cambuf-config");
    // The path is switched only once the default file is written; if that fails, the library keeps
    // the original repository. The old path must be saved before it is replaced.
    if (m_scratch->IsReady() && m_scratch->WriteFile("system/QORTBufferConfig.json", DevSim::kDefaultConfiguration)) {
        m_savedRepository = GetHalRepositoryPath();
        HalPathHost::SetHalRepositoryPath(m_scratch->Path());
    }
}

// The body runs before the members are destroyed, so the path stops pointing at the scratch folder
// before m_scratch goes.
ConfigurationFallback::~ConfigurationFallback()
{
    if (!m_savedRepository.empty()) {
        HalPathHost::SetHalRepositoryPath(m_savedRepository);
    }
}

}  // namespace Cambuf
