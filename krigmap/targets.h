// Where krigmap predicts, and in what order: the points of this rank,
// handed out in chunks of neighbours that one thread takes together, so that
// they share factorisations. Today the nodes of a map.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cluster/cluster.h"
#include "grid/nodes.h"
#include "krigmap/run.h"

namespace sv::krigmap {

// A point to predict, and the place of its prediction in the results.
struct Target {
  size_t slot;
  double lat, lon;
};

struct Targets {
  const char* stage = "node";  // what the progress counts
  int64_t slots = 0;           // room for the results: on the leader all the ranks' points
  int64_t mine = 0;            // this rank's points
  // The map's nodes: this rank's band of rows, walked in lines (rows, or
  // columns), each line cut into chunks.
  NodeLayout layout;
  cluster::Range band;
  bool by_column = false;
  int64_t along = 0, lines = 0, chunk = 1, per_line = 0;

  int64_t chunks() const { return lines * per_line; }
  // The points of chunk c, into `points` (cleared first).
  void chunk_points(int64_t c, std::vector<Target>& points) const;
  // The points done after `chunks` chunks, for the progress.
  int64_t done_after(int64_t chunks) const;
};

// The map's nodes that are this rank's, in the walk that suits the model.
Targets map_targets(const Model& m, const NodeLayout& layout);

// The map's nodes: the region given, or default_region's; a Failure when the
// samples span no area and no region is given.
NodeLayout map_layout(const Settings& s, const Data& d);

// The samples' bounding box (the narrower way round across 180 degrees).
Region bounding_box(std::span<const double> lat, std::span<const double> lon);

}  // namespace sv::krigmap
