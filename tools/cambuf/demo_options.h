// The options of cambuf demo.
#ifndef CAMBUF_TOOL_DEMO_OPTIONS_H
#define CAMBUF_TOOL_DEMO_OPTIONS_H

#include <cstdint>
#include <string>

#include "command.h"

namespace Cambuf {

struct DemoOptions {
    uint32_t previewCount = 3;
    uint32_t previewWidth = 1920;
    uint32_t previewHeight = 1080;
    uint32_t rawWidth = 4000;
    uint32_t rawHeight = 3000;
    std::string outDir;  // empty: a folder under the temporary directory
};

extern const char DEMO_SYNOPSIS[];

// false with the reason in error.
bool ParseDemoOptions(const Args& args, DemoOptions& options, std::string& error);

}  // namespace Cambuf

#endif
