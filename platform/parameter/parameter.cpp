/*
 * Keeps the process's parameters in one mutex-guarded store, which the control functions write and
 * GetParameter reads. Whichever call comes first creates the store and loads the file named in the
 * environment, so later calls override what that file set. Forced failures sit in a map of their
 * own beside the values, which lets a key fail while its value stays stored.
 */
#include "parameter.h"
#include "parameter_store.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace ParameterHost {
namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::map<std::string, int> failures;
};

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The caller holds the store's mutex or is still creating the store. Entries are merged over those
// present, so a repeated key keeps its last value. A line "a = b=c" splits at the first sign into
// key a and value b=c.
bool LoadInto(Store& store, const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        line = Trim(line);
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        store.values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return true;
}

Store& GetStore()
{
    static Store* store = [] {
        auto* created = new Store();  // outlives statics that read parameters at exit
        if (const char* path = std::getenv("CAMBUF_PARAM_FILE")) {
            LoadInto(*created, path);
        }
        return created;
    }();
    return *store;
}

}  // namespace

void SetParameter(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    GetStore().values[key] = value;
}

void ClearParameter(const std::string& key)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    GetStore().values.erase(key);
    GetStore().failures.erase(key);
}

void ClearAllParameters()
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    GetStore().values.clear();
    GetStore().failures.clear();
}

void FailParameter(const std::string& key, int result)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    // GetParameter returns this number as it is, so zero or a positive result, which would read as
    // a length, becomes -1.
    GetStore().failures[key] = result < 0 ? result : -1;
}

bool LoadParameterFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(GetStore().mutex);
    return LoadInto(GetStore(), path);
}

}  // namespace ParameterHost

extern "C" int GetParameter(const char* key, const char* def, char* value, uint32_t len)
{
    using namespace ParameterHost;
    if (key == nullptr || value == nullptr || len == 0) {
        return -1;
    }
    Store& store = GetStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto failure = store.failures.find(key);
    // A forced failure is looked up before the stored value and the default, so neither can hide
    // it.
    if (failure != store.failures.end()) {
        return failure->second;
    }
    auto found = store.values.find(key);
    if (found == store.values.end() && def == nullptr) {
        return -1;
    }
    const std::string text = (found != store.values.end()) ? found->second : std::string(def);
    // The terminator needs room too: a text of 4 characters fails with len 4 and fits with len 5.
    // On failure value is left untouched.
    if (text.size() >= len) {
        return -1;
    }
    std::memcpy(value, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
