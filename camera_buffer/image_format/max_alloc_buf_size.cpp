/*
 * Replaces the default allocation limit with the configured one on first use. LoadMaxAllocBufSize
 * reads the configuration under the lock and passes the text to ScanMaxSize, which stores a limit
 * only if a number was converted. Setting s_loaded comes last, so a reader that sees it also sees
 * the final limit.
 */
#include "image_format/max_alloc_buf_size.h"

#include <json/json.h>

#include "log/buffer_config.h"
#include "log/hal_log.h"
#include "securec.h"

HAL_LOG_TAG("CameraBuffer-ImgFormatCalc");

namespace HalCamera {
namespace {
constexpr const char MAX_SIZE_KEY[] = "MaxIonAllocBuffSize";
}  // namespace

void MaxAllocBufSize::LoadMaxAllocBufSize()
{
    std::lock_guard<FfrtMutex> guard(Instance().m_mutex);
    // Threads that waited while another one loaded leave here.
    if (s_loaded.load(std::memory_order_relaxed)) {
        return;
    }
    Json::Value root;
    BufferConfig::LoadResult result = BufferConfig::Load(root);
    if (result == BufferConfig::LoadResult::NOT_OPENED) {
        CAM_LOGE("LoadMaxAllocBufSize<989>: load Config failed!");
        return;
    }
    std::string text;
    if (result == BufferConfig::LoadResult::PARSED && BufferConfig::ReadText(root, MAX_SIZE_KEY, text)) {
        ScanMaxSize(text);
    }
    // An opened file is read once, whatever it held.
    s_loaded.store(true, std::memory_order_release);
}

void MaxAllocBufSize::ScanMaxSize(const std::string& text)
{
    unsigned long maxSize = s_maxSize.load(std::memory_order_relaxed);
    // Hexadecimal: "10000000" gives 268435456, half the default.
    int converted = sscanf_s(text.c_str(), "%lx", &maxSize);
    if (converted < 0) {
        CAM_LOGE("LoadMaxAllocBufSize<1003>: sscanf_s fail:%{public}d", converted);
        return;
    }
    if (converted == 1) {
        s_maxSize.store(maxSize, std::memory_order_relaxed);
    }
}

}  // namespace HalCamera
