// The one reading of cambuf's command lines. An option with a value is
// "--name value" or "--name=value", and a value never starts with "--" (that
// is the next option, not a value); a flag takes no value. Options and the
// other arguments may stand in any order.
#ifndef CAMBUF_TOOL_OPTION_PARSER_H
#define CAMBUF_TOOL_OPTION_PARSER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command.h"

namespace Cambuf {

struct KnownOption {
    const char* name;   // "--usage"
    const char* value;  // what the value is, as in "--usage needs a number"; nullptr for a flag
};

struct ParsedOptions {
    std::map<std::string, std::string> values;  // the last value given for each option
    std::set<std::string> flags;
    Args rest;  // the other arguments, in order

    bool Has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
    const std::string* Value(const std::string& name) const;
};

enum class UnknownOptions {
    kRefused,  // an error naming the option
    kKept,     // left in rest with the other arguments, for a later reading
};

// Empty on success, otherwise what is wrong, naming the argument.
std::string ParseOptions(const Args& args, const std::vector<KnownOption>& known, ParsedOptions& parsed,
                         UnknownOptions unknown = UnknownOptions::kRefused);

// Empty when the option is absent or holds a number; else "bad NAME 'VALUE'".
std::string ReadNumber(const ParsedOptions& parsed, const std::string& name, uint64_t& value);
std::string ReadNumber(const ParsedOptions& parsed, const std::string& name, uint32_t& value);

// The rules above, in words, for the help text.
extern const char OPTION_RULES[];

}  // namespace Cambuf

#endif
