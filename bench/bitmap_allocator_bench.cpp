// Alloc + free pairs on a pool kept half full, for the shipped allocator, the
// same claim protocol over the plain reference searches, and the shipped
// allocator behind one mutex; first fit and best fit; 1 to 8 threads.
// At the end the goal ratios of the run are printed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"
#include "camera_buffer_log_api.h"
#include "log/ffrt_mutex.h"
#include "parameter_store.h"
#include "reference_bitmap_search.h"

using HalCamera::BitMap;
using HalCamera::DynamicFitMemoryAllocator;
using HalCamera::IMemoryAllocator;
using HalCamera::MemAllocAlgoType;

namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;

// MUTEX is the case the default branches of VariantName and SetUpPool stand for, so a fourth value
// would silently be named and built as the mutex variant until both switches get a case for it.
enum class Variant { SHIPPED, REFERENCE, MUTEX };

const char* VariantName(Variant variant)
{
    switch (variant) {
        case Variant::SHIPPED:
            return "Shipped";
        case Variant::REFERENCE:
            return "Reference";
        default:
            return "Mutex";
    }
}

// These go to the base constructor in ReferenceSearchAllocator, so the reference variant differs
// from the shipped one in its searches alone.
const DynamicFitMemoryAllocator::SearchAlgo REFERENCE_TABLE[] = {&CambufTest::ReferenceSearch::FirstFit,
                                                                 &CambufTest::ReferenceSearch::BestFit};

class ReferenceSearchAllocator : public DynamicFitMemoryAllocator {
public:
    explicit ReferenceSearchAllocator(MemAllocAlgoType algo) : DynamicFitMemoryAllocator(algo, REFERENCE_TABLE) {}
};

// The shipped allocator with every call serialised.
class MutexGuardedAllocator : public IMemoryAllocator {
public:
    explicit MutexGuardedAllocator(MemAllocAlgoType algo) : m_inner(algo) {}

    // Runs without the lock, because SetUpPool calls it before the benchmark's threads start. Only
    // Alloc and Free, which the threads call at the same time, take the mutex.
    int32_t InitMemoryInfo(uint64_t size, int32_t minSize) override { return m_inner.InitMemoryInfo(size, minSize); }
    uint64_t Alloc(uint64_t size) override
    {
        std::lock_guard<HalCamera::FfrtMutex> lock(m_mutex);
        return m_inner.Alloc(size);
    }
    int32_t Free(uint64_t offset, uint64_t size) override
    {
        std::lock_guard<HalCamera::FfrtMutex> lock(m_mutex);
        return m_inner.Free(offset, size);
    }
    int32_t GetMinAllocOrder() override { return m_inner.GetMinAllocOrder(); }
    bool CheckAllItemClear() override { return m_inner.CheckAllItemClear(); }
    void DumpMemoryAllocInfo(bool dumpBitmap) override { m_inner.DumpMemoryAllocInfo(dumpBitmap); }
    // IMemoryAllocator is all that g_pool.allocator exposes, so SetUpPool uses this to reach the
    // object whose lost race count is reported.
    DynamicFitMemoryAllocator& Inner() { return m_inner; }

private:
    HalCamera::FfrtMutex m_mutex;
    DynamicFitMemoryAllocator m_inner;
};

enum class SizeLaw { UNIFORM_GRANULES, LOG_UNIFORM, FIXED_SET };

// The name becomes part of the benchmark's name, and size and granule go to InitMemoryInfo.
// DrawSize and PoolUser have 4 KiB granules and a 1 MiB largest item written in for the two
// computed laws, so a new shape using those laws has to match these figures.
struct PoolShape {
    const char* name;
    uint64_t size;
    int32_t granule;
    SizeLaw law;
    std::vector<uint64_t> fixedSizes;  // FIXED_SET: drawn uniformly from these
};

// 4 KiB..1 MiB either uniform in granules (mostly long runs) or log-uniform
// (as many small items as large ones, so finer fragmentation).
const PoolShape& Shape(int index)
{
    // The first two pools have 64 MiB / 4 KiB = 16384 granules, the third 256 MiB / 1 MiB = 256.
    // The index is the template argument S given in main and is not range checked. Being static,
    // the table outlives the references handed out.
    static const PoolShape shapes[] = {
        {"16384bits", 64 * MIB, static_cast<int32_t>(4 * KIB), SizeLaw::UNIFORM_GRANULES, {}},
        {"16384bitsLogSizes", 64 * MIB, static_cast<int32_t>(4 * KIB), SizeLaw::LOG_UNIFORM, {}},
        {"Camera256bits", 256 * MIB, static_cast<int32_t>(1 * MIB), SizeLaw::FIXED_SET, {1 * MIB, 3 * MIB, 12 * MIB}},
    };
    return shapes[index];
}

// The pool of the running benchmark, made by Setup before its threads start.
struct SharedPool {
    std::unique_ptr<IMemoryAllocator> allocator;
    // Not owned: it points at the object in allocator, or for the mutex variant at the allocator
    // inside it, and is valid only as long as that one lives.
    DynamicFitMemoryAllocator* counted = nullptr;  // where lost races are counted
    std::atomic<uint64_t> allocations{0};
    std::atomic<uint64_t> failures{0};
    // Threads that have added their totals; thread 0 waits for this to reach the thread count
    // before it reads them.
    std::atomic<int> finished{0};
};
SharedPool g_pool;

// Variant, algorithm and shape are template arguments so that each combination is a function of
// its own, whose address Register can hand over as the setup callback.
template <Variant V, MemAllocAlgoType A, int S>
void SetUpPool(const benchmark::State&)
{
    switch (V) {
        case Variant::SHIPPED: {
            auto allocator = std::make_unique<DynamicFitMemoryAllocator>(A);
            // Taken before the move, which empties the local pointer; the object itself stays at
            // the same address.
            g_pool.counted = allocator.get();
            g_pool.allocator = std::move(allocator);
            break;
        }
        case Variant::REFERENCE: {
            auto allocator = std::make_unique<ReferenceSearchAllocator>(A);
            g_pool.counted = allocator.get();
            g_pool.allocator = std::move(allocator);
            break;
        }
        default: {
            auto allocator = std::make_unique<MutexGuardedAllocator>(A);
            g_pool.counted = &allocator->Inner();
            g_pool.allocator = std::move(allocator);
            break;
        }
    }
    g_pool.allocator->InitMemoryInfo(Shape(S).size, Shape(S).granule);
    // The totals are global and outlive a run, so they start again from zero here, while no
    // benchmark thread is running yet.
    g_pool.allocations = 0;
    g_pool.failures = 0;
    g_pool.finished = 0;
}

void TearDownPool(const benchmark::State&)
{
    g_pool.allocator.reset();
    // Cleared together with the allocator, as it would otherwise point into freed memory.
    g_pool.counted = nullptr;
}

class XorShift {
public:
    // Zero would be a fixed point of the shifts below and yield zeros for ever. PoolUser seeds
    // with index + 1, and for the 1 to 8 threads registered the start state is never zero. Fixed
    // seeds also give a thread the same draws in every run.
    explicit XorShift(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

private:
    uint64_t m_state;
};

// The size is kept beside the offset because Free needs both.
struct Item {
    uint64_t offset;
    uint64_t size;
};

// Shared among the threads: with 8 of them each does 50000 / 8 = 6250 pairs.
constexpr int WARM_UP_PAIRS = 50000;

// One thread's share of the half-full pool.
class PoolUser {
public:
    // The threads' targets add up to half the pool: in the 64 MiB pool one thread aims at 32 MiB,
    // each of eight at 4 MiB.
    PoolUser(IMemoryAllocator& allocator, const PoolShape& shape, int threads, int index)
        : m_allocator(allocator), m_random(index + 1), m_target(shape.size / 2 / threads)
    {
        // Sizes are drawn ahead and then reused in a ring, which keeps the cost of DrawSize, above
        // all exp2, out of the timed loop.
        for (int i = 0; i < 4096; ++i) {
            m_sizes.push_back(DrawSize(shape));
        }
        // The band is the largest item the law can draw, so a single allocation or free at the
        // target does not trigger a correction.
        m_band = (shape.law == SizeLaw::FIXED_SET) ? 12 * MIB : MIB;
        // Ends at the target or at the first failed allocation, so a pool too fragmented to reach
        // the target cannot hang the set-up.
        while (m_live < m_target && AllocOne()) {
        }
        // Into the steady fragmentation, so every variant is timed on the same
        // kind of bitmap however many iterations it runs.
        for (int i = 0; i < WARM_UP_PAIRS / threads; ++i) {
            Pair();
        }
    }

    uint64_t DrawSize(const PoolShape& shape)
    {
        switch (shape.law) {
            case SizeLaw::UNIFORM_GRANULES:
                // 1 to 256 granules, thus 4 KiB to 1 MiB.
                return (1 + m_random.Next() % 256) * 4 * KIB;
            case SizeLaw::LOG_UNIFORM: {
                // 2^(12 + u * 8) bytes for u in [0, 1), rounded up to granules.
                const double exponent = 12.0 + static_cast<double>(m_random.Next() % 4096) / 4096.0 * 8.0;
                // A draw of 2048 gives exponent 16 and 65536 bytes, exactly 16 granules. A draw of
                // 1 gives about 4101 bytes, which rounds up to 8 KiB. The largest draw rounds up
                // to 1 MiB.
                return (static_cast<uint64_t>(std::exp2(exponent)) + 4 * KIB - 1) / (4 * KIB) * (4 * KIB);
            }
            default:
                return shape.fixedSizes[m_random.Next() % shape.fixedSizes.size()];
        }
    }

    bool AllocOne()
    {
        // The position advances even when the allocation fails, so the next call tries another
        // size instead of repeating one that did not fit.
        const uint64_t size = m_sizes[m_next++ % m_sizes.size()];
        const uint64_t offset = m_allocator.Alloc(size);
        // ULONG_MAX marks failure, since offset 0 is a valid place in the pool.
        if (offset == ULONG_MAX) {
            ++m_failures;
            return false;
        }
        m_items.push_back({offset, size});
        m_live += size;
        ++m_allocations;
        return true;
    }

    // The list must not be empty, or the modulo divides by zero; the callers check this first.
    void FreeOne()
    {
        const size_t index = m_random.Next() % m_items.size();
        // Copied before its slot is overwritten by the last item. This removes an entry in
        // constant time without keeping order: taking A from A, B, C leaves C, B.
        const Item item = m_items[index];
        m_items[index] = m_items.back();
        m_items.pop_back();
        m_allocator.Free(item.offset, item.size);
        m_live -= item.size;
    }

    // One pair; occupancy is nudged back when its random walk strays.
    void Pair()
    {
        if (!m_items.empty()) {
            FreeOne();
        }
        AllocOne();
        // At most one extra step per pair. With a 32 MiB target and a 1 MiB band it frees above 33
        // MiB and allocates below 31 MiB. Both tests add the band rather than subtract it, so the
        // unsigned values cannot wrap below zero.
        if (m_live > m_target + m_band && !m_items.empty()) {
            FreeOne();
        } else if (m_live + m_band < m_target) {
            AllocOne();
        }
    }

    void FreeAll()
    {
        while (!m_items.empty()) {
            FreeOne();
        }
    }

    uint64_t Allocations() const { return m_allocations; }
    uint64_t Failures() const { return m_failures; }

private:
    IMemoryAllocator& m_allocator;
    XorShift m_random;
    uint64_t m_target;
    uint64_t m_band = 0;
    uint64_t m_live = 0;
    size_t m_next = 0;
    std::vector<uint64_t> m_sizes;
    std::vector<Item> m_items;
    uint64_t m_allocations = 0;
    uint64_t m_failures = 0;
};

template <int S>
void AllocFreePairs(benchmark::State& state)
{
    // Filling and warm-up happen in this constructor, outside the timing. The library holds the
    // threads at the start of the loop until all have arrived, so none is timed while another is
    // still filling.
    PoolUser user(*g_pool.allocator, Shape(S), state.threads(), state.thread_index());
    // Noted so that the allocations of the filling and warm-up can be taken off the total below.
    const uint64_t prefill = user.Allocations();
    for (auto _ : state) {
        user.Pair();
    }
    // Makes the library compute items_per_second, the counter RatioReporter looks up by that name.
    state.SetItemsProcessed(state.iterations());
    g_pool.allocations += user.Allocations() - prefill;
    g_pool.failures += user.Failures();
    // Must come after the two additions: once thread 0 sees the full count, every thread's totals
    // are in.
    ++g_pool.finished;
    if (state.thread_index() == 0) {
        while (g_pool.finished.load() < state.threads()) {
        }
        // Only thread 0 sets these, so the sums over threads are the totals.
        const double allocations = static_cast<double>(g_pool.allocations.load());
        state.counters["lostRaces"] = static_cast<double>(g_pool.counted->GetLostRaceCount());
        state.counters["raceShare"] = (allocations > 0) ? g_pool.counted->GetLostRaceCount() / allocations : 0.0;
        state.counters["failed"] = static_cast<double>(g_pool.failures.load());
    }
    // Each thread returns its own items after the timing, so the pool holds none of them when
    // TearDownPool destroys it.
    user.FreeAll();
}

const char* AlgoName(MemAllocAlgoType algo)
{
    return (algo == HalCamera::ALLOC_ALGO_FIRST_FIT) ? "FirstFit" : "BestFit";
}

template <Variant V, MemAllocAlgoType A, int S>
void Register()
{
    // The variant has to stay the last part: RatioReporter cuts "/Shipped" off a name such as
    // Pairs/16384bits/FirstFit/Shipped and appends "/Reference" or "/Mutex" to find its partners.
    const std::string name = std::string("Pairs/") + Shape(S).name + "/" + AlgoName(A) + "/" + VariantName(V);
    // Rates are taken over wall time, because a thread asleep on the mutex uses no CPU time and
    // its waiting would otherwise not show.
    benchmark::RegisterBenchmark(name.c_str(), &AllocFreePairs<S>)
        ->Setup(&SetUpPool<V, A, S>)
        ->Teardown(&TearDownPool)
        ->Threads(1)
        ->Threads(2)
        ->Threads(4)
        ->Threads(8)
        ->UseRealTime();
}

template <MemAllocAlgoType A, int S>
void RegisterVariants()
{
    Register<Variant::SHIPPED, A, S>();
    Register<Variant::REFERENCE, A, S>();
    Register<Variant::MUTEX, A, S>();
}

// Prints, after the usual table, each variant against the shipped one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One figure per benchmark: the median when repeated, else the run.
            const bool median = (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median");
            // With five repetitions the single runs are passed over and their median is kept;
            // without repetitions the one run is kept. Failed runs are left out.
            if (run.error_occurred || !(median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))) {
                continue;
            }
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) {
                m_pairsPerSecond[run.run_name.function_name][run.threads] = rate->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios (time per pair = 1 / pairs per second):\n");
        std::printf("%-40s %8s %22s %22s %22s\n", "pool/algorithm", "threads", "shipped/reference time",
                    "shipped/mutex rate", "shipped/1 thread rate");
        for (const auto& [name, byThreads] : m_pairsPerSecond) {
            const std::string suffix = "/Shipped";
            // Rows are built from the shipped entries only, and the length test keeps the
            // subtraction from wrapping on shorter names.
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            const std::string stem = name.substr(0, name.size() - suffix.size());
            const double oneThread = Rate(name, 1);
            for (const auto& [threads, shipped] : byThreads) {
                const double reference = Rate(stem + "/Reference", threads);
                const double mutex = Rate(stem + "/Mutex", threads);
                // Time is the inverse of rate, so the first ratio is turned round: 4 million
                // shipped pairs a second against 2 million reference pairs prints 0.500, half the
                // time. A missing partner gives 0 rather than a division by zero.
                std::printf("%-40s %8lld %22.3f %22.2f %22.2f\n", stem.c_str(), static_cast<long long>(threads),
                            (shipped > 0) ? reference / shipped : 0.0, (mutex > 0) ? shipped / mutex : 0.0,
                            (oneThread > 0) ? shipped / oneThread : 0.0);
            }
        }
        std::printf(
            "Goals: 16384bits/FirstFit at 1 thread shipped/reference time <= 0.65; at 8 threads "
            "shipped/mutex rate >= 3 and shipped/1 thread rate >= 0.5.\n");
    }

private:
    // Returns 0 for a benchmark or thread count that has no result, as when a filter on the
    // command line left it out.
    double Rate(const std::string& name, int64_t threads) const
    {
        const auto family = m_pairsPerSecond.find(name);
        if (family == m_pairsPerSecond.end()) {
            return 0.0;
        }
        const auto run = family->second.find(threads);
        return (run == family->second.end()) ? 0.0 : run->second;
    }

    std::map<std::string, std::map<int64_t, double>> m_pairsPerSecond;
};

}  // namespace

int main(int argc, char** argv)
{
    gHalLogLevel = 0;  // the hot path as shipped: every line gated off
    ParameterHost::SetParameter("ro.logsystem.usertype", "1");
    // The second argument is the index into Shape. Six calls of three variants at four thread
    // counts make 72 runs when nothing is filtered.
    RegisterVariants<HalCamera::ALLOC_ALGO_FIRST_FIT, 0>();
    RegisterVariants<HalCamera::ALLOC_ALGO_BEST_FIT, 0>();
    RegisterVariants<HalCamera::ALLOC_ALGO_FIRST_FIT, 1>();
    RegisterVariants<HalCamera::ALLOC_ALGO_BEST_FIT, 1>();
    RegisterVariants<HalCamera::ALLOC_ALGO_FIRST_FIT, 2>();
    RegisterVariants<HalCamera::ALLOC_ALGO_BEST_FIT, 2>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
