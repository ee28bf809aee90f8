#include "memory/cache_line.h"

#include <atomic>

#include "log/hal_log.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

HAL_LOG_TAG("CameraBuffer-Cache");

namespace HalCamera {
namespace CacheLine {
namespace {

// A table whose lines are shorter than the walk's step leaves lines
// unmaintained: said once, when the table is chosen.
const Ops* Checked(const Ops* ops)
{
    if (ops != nullptr && ops->smallestLine < LINE_SIZE) {
        CAM_LOGW(
            "UserSpaceOps<118>: [%{public}s]smallest data cache line is %{public}lu bytes, below the %{public}lu the "
            "line loop walks: the kernel maintains the caches",
            LOG_MODULE_CBA, static_cast<unsigned long>(ops->smallestLine), static_cast<unsigned long>(LINE_SIZE));
    }
    return ops;
}

#if defined(__aarch64__)

void CleanLine(uintptr_t line)
{
    asm volatile("dc cvac, %0" : : "r"(line) : "memory");
}

void CleanInvalidateLine(uintptr_t line)
{
    asm volatile("dc civac, %0" : : "r"(line) : "memory");
}

// Full system: the ISP and the other DMA masters are not in the inner
// shareable domain, so completion must be waited for beyond it.
void FullSystemBarrier()
{
    asm volatile("dsb sy" : : : "memory");
}

// CTR_EL0.DminLine (bits 19:16): log2 of the words of 4 bytes in the
// smallest data cache line of the processor.
uint64_t SmallestDataLine()
{
    uint64_t ctr = 0;
    asm volatile("mrs %0, ctr_el0" : "=r"(ctr));
    return 4ULL << ((ctr >> 16) & 0xF);
}

const Ops* ProcessorOps()
{
    static const Ops ops{CleanLine, CleanInvalidateLine, FullSystemBarrier, SmallestDataLine()};
    static const Ops* checked = Checked(&ops);
    return checked;
}

#elif defined(__x86_64__)

void FlushLine(uintptr_t line)
{
    _mm_clflush(reinterpret_cast<const void*>(line));
}

__attribute__((target("clflushopt"))) void FlushOptLine(uintptr_t line)
{
    _mm_clflushopt(reinterpret_cast<void*>(line));
}

__attribute__((target("clwb"))) void WriteBackLine(uintptr_t line)
{
    _mm_clwb(reinterpret_cast<void*>(line));
}

void StoreFence()
{
    _mm_sfence();
}

constexpr unsigned CPUID_LEAF_EXTENDED_FEATURES = 7;
constexpr unsigned EBX_CLFLUSHOPT = 1U << 23;
constexpr unsigned EBX_CLWB = 1U << 24;

unsigned ExtendedFeatures()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid_count(CPUID_LEAF_EXTENDED_FEATURES, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return 0;
    }
    return ebx;
}

// Chosen once: the best line instructions this processor has.
const Ops* ProcessorOps()
{
    static const Ops ops = [] {
        unsigned features = ExtendedFeatures();
        LineOp invalidate = (features & EBX_CLFLUSHOPT) != 0 ? FlushOptLine : FlushLine;
        LineOp clean = (features & EBX_CLWB) != 0 ? WriteBackLine : invalidate;
        return Ops{clean, invalidate, StoreFence};
    }();
    return &ops;
}

#else

const Ops* ProcessorOps()
{
    return nullptr;
}

#endif

std::atomic<const Ops*> g_installedOps{nullptr};

}  // namespace

bool LinesOf(uintptr_t start, uint64_t length, Span& span)
{
    span.first = start & ~static_cast<uintptr_t>(LINE_SIZE - 1);
    span.count = 0;
    if (length == 0) {
        return true;
    }
    // The last byte must be an address: a range may end at the top, not wrap past it.
    if (length - 1 > UINTPTR_MAX - start) {
        return false;
    }
    span.count = ((length - 1) + (start - span.first)) / LINE_SIZE + 1;
    return true;
}

const Ops* UserSpaceOps()
{
    const Ops* installed = g_installedOps.load(std::memory_order_acquire);
    const Ops* ops = (installed != nullptr) ? installed : ProcessorOps();
    return (ops != nullptr && ops->smallestLine >= LINE_SIZE) ? ops : nullptr;
}

const Ops* InstallOps(const Ops* ops)
{
    const Ops* previous = g_installedOps.exchange(Checked(ops), std::memory_order_acq_rel);
    return (previous != nullptr) ? previous : ProcessorOps();
}

void Walk(const Span& span, LineOp op, Barrier barrier)
{
    uintptr_t line = span.first;
    for (uint64_t i = 0; i < span.count; ++i, line += LINE_SIZE) {
        op(line);
    }
    barrier();
}

}  // namespace CacheLine
}  // namespace HalCamera
