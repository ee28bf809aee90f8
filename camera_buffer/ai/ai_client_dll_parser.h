// The process-wide loader of the vendor AI client library. Once loaded, the
// library stays until the process unloads this one: its count never exceeds 1
// and Reset keeps it.
#ifndef CAMERA_BUFFER_AI_AI_CLIENT_DLL_PARSER_H
#define CAMERA_BUFFER_AI_AI_CLIENT_DLL_PARSER_H

#include "ai/lib_parser_base.h"

namespace HalCamera {

class AiClientDllParser : public LibParserBase {
public:
    static constexpr const char* LIB_PATH = "/vendor/lib64/libai_client.so";

    static AiClientDllParser* Instance();

    // Loads the library if it is not held yet; a failed load counts nothing,
    // so the next Init tries again.
    void Init() override;
    void Reset() override;

private:
    AiClientDllParser() : LibParserBase(LIB_PATH) {}
    ~AiClientDllParser() override = default;
};

}  // namespace HalCamera

#endif
