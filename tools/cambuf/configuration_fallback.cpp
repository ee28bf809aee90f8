#include "configuration_fallback.h"

#include <cinttypes>
#include <fstream>

#include "hal_repository_path.h"
#include "image_format/max_alloc_buf_size.h"
#include "log/buffer_config.h"

namespace Cambuf {

ConfigurationFallback::ConfigurationFallback(FILE* err)
{
    constexpr uint64_t DEFAULT_MAX_SIZE = HalCamera::MaxAllocBufSize::DEFAULT_MAX_SIZE;
    std::string path = HalCamera::BufferConfig::Path();
    if (std::ifstream(path).is_open()) {
        return;
    }
    std::fprintf(err,
                 "cambuf: note: no configuration file %s (it would hold {\"MaxIonAllocBuffSize\": \"<limit in "
                 "hexadecimal bytes>\"}): the default limit 0x%" PRIx64 " bytes (%" PRIu64 " MiB) applies\n",
                 path.c_str(), DEFAULT_MAX_SIZE, DEFAULT_MAX_SIZE >> 20);
    char config[64];
    std::snprintf(config, sizeof(config), "{\"MaxIonAllocBuffSize\": \"%" PRIx64 "\"}\n", DEFAULT_MAX_SIZE);
    m_scratch.emplace("cambuf-config");
    if (m_scratch->IsReady() && m_scratch->WriteFile("system/QORTBufferConfig.json", config)) {
        m_savedRepository = GetHalRepositoryPath();
        HalPathHost::SetHalRepositoryPath(m_scratch->Path());
    }
}

ConfigurationFallback::~ConfigurationFallback()
{
    if (!m_savedRepository.empty()) {
        HalPathHost::SetHalRepositoryPath(m_savedRepository);
    }
}

}  // namespace Cambuf
