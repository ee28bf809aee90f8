// A picture of one layout to scale, as SVG: each plane (or region of a
// compressed format) a band of its rows, the padding of each row beyond the
// image width shaded, and the tail that the 4096-byte rounding adds. Every
// region is a <rect class="region"> carrying its offset and length in bytes.
#ifndef CAMBUF_TOOL_LAYOUT_SVG_H
#define CAMBUF_TOOL_LAYOUT_SVG_H

#include <cstdint>
#include <string>
#include <vector>

#include "layout_report.h"

namespace Cambuf {

struct LayoutRegion {
    uint64_t offset;
    uint64_t length;
};

// The planes of an accepted layout in address order, from the plane offset
// list or the chroma offsets. They end at the exact (unrounded) size when
// that lies within the layout (endsAtExactSize), and a plane offset at that
// size only marks the end; otherwise they end at the stored size. Some
// formats answer the exact-size query by another rule than their layout.
struct LayoutPlanes {
    std::vector<LayoutRegion> regions;
    bool endsAtExactSize;
};

LayoutPlanes PlanesOf(const LayoutReport& report);

std::string LayoutSvg(const LayoutReport& report);

}  // namespace Cambuf

#endif
