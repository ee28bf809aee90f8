// What the NPU road adds to a buffer's life: each iteration runs one life of
// a buffer whose usage asks for an AI mapping (heap memory, CPU and default
// device mappings, the NPU addresses from the AI client stand-in, release)
// and one of a plain buffer, in random order, and reports their ratio.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "ai_client_host.h"
#include "buffer.h"
#include "camera_buffer_log_api.h"
#include "device_path.h"
#include "devsim/simulator.h"
#include "memory/buffer_address_mgr.h"
#include "memory/camera_devices.h"
#include "monitor/monitor_registry.h"
#include "usage.h"

namespace {

using CambufBench::Clock;
using CambufBench::Seconds;
using HalCamera::BufferAddressMgr;

constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 256;
constexpr uint32_t FOUR_BYTE_FORMAT = 261;

// A device root holding the AI client library.
struct DeviceRoot : CambufBench::ScratchDeviceRoot {
    bool installed = AiClientHost::Install();
};

// One buffer life, registered as the camera buffer registers it.
bool BufferLife(uint64_t usage)
{
    HalCamera::Buffer buffer(WIDTH, HEIGHT, FOUR_BYTE_FORMAT, usage, "Bench");
    HalCamera::MonitorRegistry::Instance()->AddMonitorCameraBuffer(buffer, buffer, buffer);
    bool ok = BufferAddressMgr::AllocMem(buffer, buffer) == HalCamera::OK &&
              BufferAddressMgr::RequestIova(buffer, buffer, HalCamera::CAMERA_DEVICE_DEFAULT, 0) == HalCamera::OK;
    BufferAddressMgr::ReleaseResource(buffer, buffer);
    return ok;
}

void BM_NpuMappedBufferLife(benchmark::State& state)
{
    int32_t savedLevel = gHalLogLevel;
    gHalLogLevel = 1;
    DeviceRoot deviceRoot;
    DevSim::Simulator sim;
    if (!deviceRoot.installed) {
        state.SkipWithError("the AI client library could not be placed");
        return;
    }
    constexpr uint64_t plainUsage = HalCamera::UsageBit::SW_READ_OFTEN;
    constexpr uint64_t aiUsage = plainUsage | HalCamera::UsageBit::AI_MAP;
    Clock::duration npu{};
    Clock::duration plain{};
    std::minstd_rand random(1);
    std::bernoulli_distribution coin(0.5);
    for (auto _ : state) {
        bool npuFirst = coin(random);
        Clock::time_point start = Clock::now();
        bool ok = BufferLife(npuFirst ? aiUsage : plainUsage);
        Clock::time_point middle = Clock::now();
        ok = ok && BufferLife(npuFirst ? plainUsage : aiUsage);
        Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
        npu += npuFirst ? middle - start : end - middle;
        plain += npuFirst ? end - middle : middle - start;
        state.SetIterationTime(Seconds(end - start));
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["npu_us"] = Seconds(npu) * 1e6 / iterations;
    state.counters["plain_us"] = Seconds(plain) * 1e6 / iterations;
    state.counters["ratio"] = Seconds(npu) / Seconds(plain);
    HalCamera::CameraDevices::Instance()->DestroyZEVAModel();
    gHalLogLevel = savedLevel;
}
BENCHMARK(BM_NpuMappedBufferLife)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
