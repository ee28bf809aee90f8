// cambuf layout FORMAT WIDTHxHEIGHT [--usage U] [--json] | layout --batch
#include <cinttypes>
#include <fstream>
#include <optional>

#include "batch.h"
#include "camera_buffer_status.h"
#include "command.h"
#include "hal_repository_path.h"
#include "image_format/max_alloc_buf_size.h"
#include "layout_report.h"
#include "log/buffer_config.h"
#include "number_parse.h"
#include "scratch_dir.h"

namespace Cambuf {
namespace {

constexpr const char NAME[] = "layout";

void PrintText(const LayoutReport& report, FILE* out)
{
    const LayoutInput& in = report.input;
    const HalCamera::ImageProperty& prop = report.prop;
    const char* calculator = CalculatorName(in.format, in.usage);
    std::fprintf(out, "format      %" PRIu32 " (%s)\n", in.format,
                 calculator != nullptr ? calculator : "no calculator");
    std::fprintf(out, "geometry    %" PRIu32 "x%" PRIu32 "\n", in.width, in.height);
    std::fprintf(out, "usage       0x%" PRIx64 "\n", in.usage);
    std::fprintf(out, "status      %" PRId32 " (%s)\n", report.status,
                 report.status == HalCamera::OK ? "OK" : "ERR_CAMERA_BUFFER_INVALID_PARAM");
    std::fprintf(out, "stride      %" PRIu32 "\n", prop.stride);
    std::fprintf(out, "byteStride  %" PRIu32 "\n", prop.byteStride);
    std::fprintf(out, "uStride     %" PRIu32 "\n", prop.uStride);
    std::fprintf(out, "vStride     %" PRIu32 "\n", prop.vStride);
    std::fprintf(out, "uOffset     %" PRIu32 "\n", prop.uOffset);
    std::fprintf(out, "vOffset     %" PRIu32 "\n", prop.vOffset);
    std::fprintf(out, "offsetVec   [");
    for (size_t i = 0; i < prop.offsetVec.size(); ++i) {
        std::fprintf(out, i == 0 ? "%" PRIu32 : ", %" PRIu32, prop.offsetVec[i]);
    }
    std::fprintf(out, "]\n");
    std::fprintf(out, "size        %" PRIu64 "\n", prop.size);
    std::fprintf(out, "GetStride   %" PRIu32 "\n", report.getStride);
    std::fprintf(out, "GetSize     %" PRIu64 " (not rounded)\n", report.getSize);
}

// Without the file every Calc looks for it again, twice, and logs the miss.
// A batch then runs against a scratch repository holding the default limit:
// the layouts are the same, the million failed opens are not.
class BatchConfiguration {
public:
    explicit BatchConfiguration(FILE* err)
    {
        std::string path = HalCamera::BufferConfig::Path();
        if (std::ifstream(path).is_open()) {
            return;
        }
        std::fprintf(err, "cambuf layout: no %s: using the default limit 0x%" PRIx64 "\n", path.c_str(),
                     DEFAULT_MAX_SIZE);
        char config[64];
        std::snprintf(config, sizeof(config), "{\"MaxIonAllocBuffSize\": \"%" PRIx64 "\"}\n", DEFAULT_MAX_SIZE);
        m_scratch.emplace("cambuf-batch");
        if (m_scratch->IsReady() && m_scratch->WriteFile("system/QORTBufferConfig.json", config)) {
            m_savedRepository = GetHalRepositoryPath();
            HalPathHost::SetHalRepositoryPath(m_scratch->Path());
        }
    }
    ~BatchConfiguration()
    {
        if (!m_savedRepository.empty()) {
            HalPathHost::SetHalRepositoryPath(m_savedRepository);
        }
    }
    BatchConfiguration(const BatchConfiguration&) = delete;
    BatchConfiguration& operator=(const BatchConfiguration&) = delete;

private:
    static constexpr uint64_t DEFAULT_MAX_SIZE = HalCamera::MaxAllocBufSize::DEFAULT_MAX_SIZE;
    std::optional<ScratchDir> m_scratch;
    std::string m_savedRepository;
};

}  // namespace

int LayoutCommand(const Args& args, CommandIo& io)
{
    if (args.size() == 1 && args[0] == "--batch") {
        BatchConfiguration configuration(io.err);
        RunBatch(io.in, io.out);
        return EXIT_OK;
    }
    LayoutInput input{0, 0, 0, 0};
    bool json = false;
    Args positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--usage") {
            if (i + 1 == args.size() || !ParseU64(args[i + 1], input.usage)) {
                return UsageError(io, NAME, "--usage needs a number");
            }
            ++i;
        } else if (args[i] == "--batch") {
            return UsageError(io, NAME, "--batch takes no other arguments");
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError(io, NAME, "unknown option '" + args[i] + "'");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        return UsageError(io, NAME, "expected FORMAT WIDTHxHEIGHT");
    }
    if (!ParseU32(positional[0], input.format)) {
        return UsageError(io, NAME, "bad format '" + positional[0] + "'");
    }
    if (!ParseDimensions(positional[1], input.width, input.height)) {
        return UsageError(io, NAME, "bad size '" + positional[1] + "' (expected WIDTHxHEIGHT)");
    }
    LayoutReport report = ComputeLayout(input);
    if (json) {
        std::string text;
        AppendLayoutJson(text, report);
        std::fprintf(io.out, "%s\n", text.c_str());
    } else {
        PrintText(report, io.out);
    }
    return EXIT_OK;
}

}  // namespace Cambuf
