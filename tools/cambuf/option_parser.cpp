/*
 * Splits a command's words into option values, flags and positional words, then reads numbers out
 * of the values. ParseOptions fills a ParsedOptions by checking each option against the known
 * ones, and the ReadNumber functions afterwards look values up there by name. A KnownOption whose
 * value text is nullptr is a flag. Errors come back as text, empty on success.
 */
#include "option_parser.h"

#include "number_parse.h"

namespace Cambuf {
namespace {

bool IsOption(const std::string& arg)
{
    // A bare "--" and words with a single dash, such as "-5", count as positional.
    return arg.rfind("--", 0) == 0 && arg.size() > 2;
}

const KnownOption* Find(const std::vector<KnownOption>& known, const std::string& name)
{
    for (const KnownOption& option : known) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

std::string BadValue(const std::string& name, const std::string& value)
{
    // Drops the leading dashes: "--usage" with "12q" gives "bad usage '12q'".
    return "bad " + name.substr(2) + " '" + value + "'";
}

}  // namespace

const char OPTION_RULES[] =
    "An option's value follows it as --option VALUE or --option=VALUE, and never starts with \"--\".\n";

const std::string* ParsedOptions::Value(const std::string& name) const
{
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

// Adds to parsed without clearing it, and stops at the first error with the earlier words already
// stored. A repeated option keeps its last value.
std::string ParseOptions(const Args& args, const std::vector<KnownOption>& known, ParsedOptions& parsed,
                         UnknownOptions unknown)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!IsOption(arg)) {
            parsed.rest.push_back(arg);
            continue;
        }
        // Only the first '=' splits, so --svg=a=b.svg has the value "a=b.svg". Without one, npos
        // makes name the whole word.
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        const KnownOption* option = Find(known, name);
        if (option == nullptr) {
            if (unknown == UnknownOptions::kRefused) {
                return "unknown option '" + name + "'";
            }
            parsed.rest.push_back(arg);
            continue;
        }
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                return name + " takes no value";
            }
            parsed.flags.insert(name);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        // Turns down "--svg --json", where --json would otherwise be taken as the file name.
        if (value.empty() || value.rfind("--", 0) == 0) {
            return name + " needs " + option->value;
        }
        parsed.values[name] = value;
    }
    return "";
}

// An option that was not given leaves value untouched, so a default set beforehand survives.
std::string ReadNumber(const ParsedOptions& parsed, const std::string& name, uint64_t& value)
{
    const std::string* text = parsed.Value(name);
    return text == nullptr || ParseU64(*text, value) ? "" : BadValue(name, *text);
}

std::string ReadNumber(const ParsedOptions& parsed, const std::string& name, uint32_t& value)
{
    const std::string* text = parsed.Value(name);
    return text == nullptr || ParseU32(*text, value) ? "" : BadValue(name, *text);
}

}  // namespace Cambuf
