// Files the user names for cambuf to write. They are checked before any
// work, so that a name that cannot be written is a command-line error with
// its reason rather than a result lost at the end.
#ifndef CAMBUF_TOOL_WRITABLE_FILE_H
#define CAMBUF_TOOL_WRITABLE_FILE_H

#include <string>

namespace Cambuf {

// Empty when path can be opened for writing; otherwise the system's reason.
// Changes nothing: an existing file keeps its content, a new one is removed.
std::string WhyNotWritable(const std::string& path);

// Empty when path is a folder cambuf can write into, made when missing;
// otherwise the reason ("exists and is not a folder", or the system's).
std::string PrepareFolder(const std::string& path);

// Replaces the file's content; empty on success, otherwise the reason.
std::string WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace Cambuf

#endif
