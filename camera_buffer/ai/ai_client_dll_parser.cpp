/*
 * Creates the one loader on first use, as a thread-safe local static, and runs the base class's
 * load with a count limit of 1.
 */
#include "ai/ai_client_dll_parser.h"

#include "log/hal_log.h"

HAL_LOG_TAG("AiClientDllParser");

namespace HalCamera {

AiClientDllParser* AiClientDllParser::Instance()
{
    static AiClientDllParser instance;
    return &instance;
}

void AiClientDllParser::Init()
{
    InitUpTo(1);
}

void AiClientDllParser::Reset()
{
    CAM_LOGV("Reset<26>: AiClientDllParser reset successfully");
}

}  // namespace HalCamera
