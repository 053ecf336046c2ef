// The nodes of a regular grid: a region, a spacing and gridline registration.
#pragma once
#include <cstdint>
#include <string>

#include "grid/region.h"

namespace sv {

struct Spacing {
  double dx = 0, dy = 0;
};

// "DX[/DY]" in degrees, each a number with an optional unit as GMT writes
// increments: d (degrees), m (arc minutes), s (arc seconds); "1m" is 1/60
// degree. A Failure naming --spacing unless each is a finite positive number.
Spacing parse_spacing(const std::string& text);

// The most nodes a grid may have.
inline constexpr double kMaxNodes = 1e8;

// Nodes at w + i*dx (i < nx) and s + j*dy (j < ny). The east and north edges
// are nodes when the spacing divides the range to within 1e-4 of a spacing
// (GMT's tolerance); otherwise the last node is the last one inside.
struct NodeLayout {
  Region region;  // as written to the grid: e and n are the last nodes
  Spacing spacing;
  int64_t nx = 0, ny = 0;
  int64_t nodes() const { return nx * ny; }
  double lon(int64_t i) const { return region.w + static_cast<double>(i) * spacing.dx; }
  double lat(int64_t j) const { return region.s + static_cast<double>(j) * spacing.dy; }
};

// The layout, or a Failure naming --spacing when it would hold more than
// kMaxNodes nodes (checked before anything is allocated) or fewer than two
// each way.
NodeLayout node_layout(const Region& r, const Spacing& sp);

}  // namespace sv
