// A picture written as an 8-bit RGB PNG file, through libpng.
#ifndef CAMBUF_TOOL_PNG_FILE_H
#define CAMBUF_TOOL_PNG_FILE_H

#include <string>

#include "frame_picture.h"

namespace Cambuf {

// Empty on success; otherwise libpng's reason.
std::string WritePng(const std::string& path, const Picture& picture);

}  // namespace Cambuf

#endif
