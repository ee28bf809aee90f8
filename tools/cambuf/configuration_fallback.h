// Without the library's configuration file every layout looks for it again,
// twice, and logs the miss. cambuf says so once, in words, and runs against a
// scratch repository that holds the default limit: the layouts are the same.
#ifndef CAMBUF_TOOL_CONFIGURATION_FALLBACK_H
#define CAMBUF_TOOL_CONFIGURATION_FALLBACK_H

#include <cstdio>
#include <optional>
#include <string>

#include "scratch_dir.h"

namespace Cambuf {

class ConfigurationFallback {
public:
    explicit ConfigurationFallback(FILE* err);
    ~ConfigurationFallback();
    ConfigurationFallback(const ConfigurationFallback&) = delete;
    ConfigurationFallback& operator=(const ConfigurationFallback&) = delete;

private:
    std::optional<ScratchDir> m_scratch;
    std::string m_savedRepository;
};

}  // namespace Cambuf

#endif
