// Without the library's configuration file every layout looks for it again,
// twice, and logs the miss. cambuf says so once a run, in words, and runs
// against a scratch repository that holds the default file: the layouts are
// the same. A file the library cannot use gets a note too; the library
// itself ignores it without a word.
#ifndef CAMBUF_TOOL_CONFIGURATION_FALLBACK_H
#define CAMBUF_TOOL_CONFIGURATION_FALLBACK_H

#include <optional>
#include <string>

#include "command.h"
#include "scratch_dir.h"

namespace Cambuf {

class ConfigurationFallback {
public:
    // Notes go to io.err unless io.options.quiet, at most one a run.
    explicit ConfigurationFallback(CommandIo& io);
    ~ConfigurationFallback();
    ConfigurationFallback(const ConfigurationFallback&) = delete;
    ConfigurationFallback& operator=(const ConfigurationFallback&) = delete;

private:
    std::optional<ScratchDir> m_scratch;
    std::string m_savedRepository;
};

// Empty when the library can use the file's content as it stands; otherwise
// what is wrong with it and which limit follows, as the end of a sentence
// that begins with the file's name.
std::string ConfigurationProblem(const std::string& content);

}  // namespace Cambuf

#endif
