// Host-only control of the parameter stand-in. At start it loads "key=value"
// lines from the file that CAMBUF_PARAM_FILE names.
#ifndef PLATFORM_PARAMETER_STORE_H
#define PLATFORM_PARAMETER_STORE_H

#include <string>

namespace ParameterHost {

void SetParameter(const std::string& key, const std::string& value);
void ClearParameter(const std::string& key);
void ClearAllParameters();
// Makes GetParameter of this key fail with the given negative result until cleared.
void FailParameter(const std::string& key, int result = -1);
// Loads "key=value" lines ('#' starts a comment); false when the file cannot be read.
bool LoadParameterFile(const std::string& path);

}  // namespace ParameterHost

#endif
