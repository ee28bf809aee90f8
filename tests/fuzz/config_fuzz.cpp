// Any bytes as the configuration file: loading and reading every key the
// library reads neither throws nor misbehaves.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_target.h"
#include "hal_repository_path.h"
#include "log/buffer_config.h"

namespace {

// The file lives in a private folder of this process for the whole run.
const std::string& ConfigPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/cambuf-config-fuzz-XXXXXX";
        std::string made = mkdtemp(folder) != nullptr ? folder : "/tmp";
        HalPathHost::SetHalRepositoryPath(made);
        (void)mkdir((made + "/system").c_str(), 0700);
        return HalCamera::BufferConfig::Path();
    }();
    return path;
}

}  // namespace

CAMBUF_FUZZ_TARGET(Config)
{
    FILE* file = std::fopen(ConfigPath().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Json::Value root;
    if (HalCamera::BufferConfig::Load(root) != HalCamera::BufferConfig::LoadResult::PARSED) {
        return 0;
    }
    std::string text;
    uint32_t value = 0;
    for (const char* key : {"MaxIonAllocBuffSize", "CmaBufferSupport", "UseSysCachePgid", "AiCoreUseApVa"}) {
        (void)HalCamera::BufferConfig::ReadText(root, key, text);
        (void)HalCamera::BufferConfig::ReadUInt(root, key, value);
    }
    return 0;
}
