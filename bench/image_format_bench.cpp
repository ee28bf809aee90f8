// Calc and GetSize per format code beside a direct call of the code's
// calculator (no registry, no limit, no log), and a suppressed log call beside
// a bare relaxed load. The ratios are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "camera_buffer_log_api.h"
#include "hal_repository_path.h"
#include "image_format/format_calculator_table.h"
#include "image_format/image_format_calc.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraBuffer-ImgFormatBench");

namespace {

using HalCamera::ImageFormatCalc;
using HalCamera::ImageProperty;
using HalCamera::Usage;

// One raw depth for the block-compressed codes; no other code reads bit 24.
constexpr uint64_t BENCH_USAGE = 0x1000000;

struct Geometry {
    uint32_t width;
    uint32_t height;
};
constexpr Geometry GEOMETRIES[] = {{1920, 1080}, {4000, 3000}};

// Opaque blocks are one row high; any other height only measures their error log.
Geometry GeometryFor(uint32_t format, Geometry geometry)
{
    return (format == 257 || format == 259) ? Geometry{geometry.width, 1} : geometry;
}

// The inputs, usage included, are laundered on every iteration so that the
// compiler can neither hoist the arithmetic out of the loop nor fold the usage
// tests into the inlined calculator: the library cannot know them either.
template <class Calculator>
void DirectCalc(benchmark::State& state, uint32_t format, Geometry geometry)
{
    Usage usage(BENCH_USAGE);
    for (auto _ : state) {
        uint32_t width = geometry.width;
        uint32_t height = geometry.height;
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(usage);
        ImageProperty prop(width, height, format);
        Calculator::Calc(prop, usage);
        benchmark::DoNotOptimize(prop);
    }
}

// The calculator's own function called, not inlined: what the registry path
// adds is then only the lookup, the limit and the log gate.
template <class Calculator>
void CalledCalc(benchmark::State& state, uint32_t format, Geometry geometry)
{
    Usage usage(BENCH_USAGE);
    void (*calc)(ImageProperty&, const Usage&) = &Calculator::Calc;
    for (auto _ : state) {
        uint32_t width = geometry.width;
        uint32_t height = geometry.height;
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(usage);
        benchmark::DoNotOptimize(calc);
        ImageProperty prop(width, height, format);
        calc(prop, usage);
        benchmark::DoNotOptimize(prop);
    }
}

void RegistryCalc(benchmark::State& state, uint32_t format, Geometry geometry)
{
    Usage usage(BENCH_USAGE);
    for (auto _ : state) {
        uint32_t width = geometry.width;
        uint32_t height = geometry.height;
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(usage);
        ImageProperty prop(width, height, format);
        int32_t status = ImageFormatCalc::Calc(usage, prop);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(prop);
    }
}

template <class Calculator>
void DirectGetSize(benchmark::State& state, uint32_t, Geometry geometry)
{
    Usage usage(BENCH_USAGE);
    for (auto _ : state) {
        uint32_t width = geometry.width;
        uint32_t height = geometry.height;
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(usage);
        benchmark::DoNotOptimize(Calculator::GetSize(width, height, usage));
    }
}

void RegistryGetSize(benchmark::State& state, uint32_t format, Geometry geometry)
{
    Usage usage(BENCH_USAGE);
    for (auto _ : state) {
        uint32_t width = geometry.width;
        uint32_t height = geometry.height;
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(height);
        benchmark::DoNotOptimize(usage);
        benchmark::DoNotOptimize(ImageFormatCalc::GetSize(width, height, format, usage));
    }
}

std::string Name(const char* kind, uint32_t format, Geometry geometry)
{
    return std::string(kind) + "/" + std::to_string(format) + "/" + std::to_string(geometry.width) + "x" +
           std::to_string(geometry.height);
}

template <class Calculator>
void RegisterCode(uint32_t format)
{
    for (Geometry base : GEOMETRIES) {
        Geometry geometry = GeometryFor(format, base);
        benchmark::RegisterBenchmark(Name("Calc", format, geometry).c_str(), RegistryCalc, format, geometry);
        benchmark::RegisterBenchmark(Name("DirectCalc", format, geometry).c_str(), DirectCalc<Calculator>, format,
                                     geometry);
        benchmark::RegisterBenchmark(Name("CalledCalc", format, geometry).c_str(), CalledCalc<Calculator>, format,
                                     geometry);
    }
    Geometry geometry = GeometryFor(format, GEOMETRIES[0]);
    benchmark::RegisterBenchmark(Name("GetSize", format, geometry).c_str(), RegistryGetSize, format, geometry);
    benchmark::RegisterBenchmark(Name("DirectGetSize", format, geometry).c_str(), DirectGetSize<Calculator>, format,
                                 geometry);
}

void RegisterCalculators()
{
#define REGISTER_CODE(code, calculator, unit) RegisterCode<HalCamera::calculator<unit, code>>(code);
    IMAGE_FORMAT_CALCULATORS(REGISTER_CODE)
#undef REGISTER_CODE
}

void SuppressedLogCall(benchmark::State& state)
{
    int32_t saved = gHalLogLevel;
    gHalLogLevel = 0;
    for (auto _ : state) {
        CAM_LOGE("SuppressedLogCall<1>: [%{public}s]never shown %{public}u", LOG_MODULE_CBA, 1U);
    }
    gHalLogLevel = saved;
}
BENCHMARK(SuppressedLogCall);

// The load the gate itself makes: gHalLogLevel is exported by the library.
void BareLevelLoad(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(__atomic_load_n(&gHalLogLevel, __ATOMIC_RELAXED));
    }
}
BENCHMARK(BareLevelLoad);

// An int of the benchmark itself, reached without the library's symbol table.
std::atomic<int> g_localInt{0};

void BareLocalLoad(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_localInt.load(std::memory_order_relaxed));
    }
}
BENCHMARK(BareLocalLoad);

// At the initial level 4 the two property lines are off.
void LogImagePropertyInfoSuppressed(benchmark::State& state)
{
    ImageProperty prop(1920, 1080, 269);
    for (auto _ : state) {
        ImageFormatCalc::LogImagePropertyInfo(prop);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LogImagePropertyInfoSuppressed);

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return (values.size() % 2 == 1) ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints the goals as ratios of this run once every benchmark has reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf(
            "\nCalc / direct calculator, median over codes: %.2f (goal <= 1.5); 1920x1080 %.2f, 4000x3000 %.2f\n",
            RatioMedian("Calc/", "DirectCalc/", ""), RatioMedian("Calc/", "DirectCalc/", "/1920x"),
            RatioMedian("Calc/", "DirectCalc/", "/4000x"));
        std::printf("Calc / called calculator (not inlined), median over codes: %.2f\n",
                    RatioMedian("Calc/", "CalledCalc/", ""));
        std::printf("GetSize / direct GetSize, median over codes: %.2f\n",
                    RatioMedian("GetSize/", "DirectGetSize/", ""));
        double bare = m_times["BareLevelLoad"];
        double local = m_times["BareLocalLoad"];
        if (bare > 0 && local > 0) {
            std::printf("suppressed log call / bare relaxed load of gHalLogLevel: %.2f (goal <= 1.2)\n",
                        m_times["SuppressedLogCall"] / bare);
            std::printf("suppressed log call / bare relaxed load of a local int: %.2f\n",
                        m_times["SuppressedLogCall"] / local);
            std::printf("suppressed LogImagePropertyInfo (a call into the library) / bare load of gHalLogLevel: %.2f\n",
                        m_times["LogImagePropertyInfoSuppressed"] / bare);
        }
    }

private:
    double RatioMedian(const std::string& kind, const std::string& direct, const std::string& filter)
    {
        std::vector<double> ratios;
        for (const auto& [name, time] : m_times) {
            if (name.rfind(kind, 0) != 0 || name.find(filter) == std::string::npos) {
                continue;
            }
            auto other = m_times.find(direct + name.substr(kind.size()));
            if (other != m_times.end() && other->second > 0) {
                ratios.push_back(time / other->second);
            }
        }
        return Median(ratios);
    }

    std::map<std::string, double> m_times;
};

// The limit is loaded from a configuration file; without one every Calc
// would look for it again. The file is read by the first Calc and removed
// before the measurements start.
void LoadBenchConfiguration()
{
    char directory[] = "/tmp/cambuf-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        return;
    }
    std::string system = std::string(directory) + "/system";
    std::string file = system + "/QORTBufferConfig.json";
    mkdir(system.c_str(), 0700);
    std::ofstream(file) << "{}\n";
    HalPathHost::SetHalRepositoryPath(directory);
    ImageProperty prop(1, 1, 269);
    ImageFormatCalc::Calc(Usage(0), prop);
    std::remove(file.c_str());
    rmdir(system.c_str());
    rmdir(directory);
}

}  // namespace

int main(int argc, char** argv)
{
    LoadBenchConfiguration();
    RegisterCalculators();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
