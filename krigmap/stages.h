// The stages of krigmap's run, each its own concern: the data checked and
// told, the predictions (threads and MPI shares), the outputs written.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/outfile.h"
#include "grid/depthgrid.h"
#include "grid/netcdf_writer.h"
#include "krigmap/run.h"
#include "krigmap/targets.h"

namespace sv::krigmap {

// The region's text, its edges without the last bits of their sums.
std::string region_words(const Region& r);
std::string model_text(const Model& m);

// Refuses what the samples read cannot support: a neighbourhood too large,
// too few samples to leave one out.
void check_data(const Settings& s, const Data& d);
// What was read and what is kriged, as the run's first lines.
void tell_data(const Settings& s, const Data& d, const RunOptions& opt, std::ostream& out);

// The distance from (lat, lon) to its nearest sample other than `skip`.
double nearest_km(const Kriger& kr, double lat, double lon, size_t skip);

// The predictions at the targets, each in its slot (all ranks' on the
// leader): the value on the variable's own scale, its standard error, and
// with --exceed the probability. NaN where there is no depth.
struct Predictions {
  std::vector<float> pred, se, prob;
};
Predictions predict(const Settings& s, const Data& d, const Kriger& kr, const Targets& targets,
                    const std::optional<DepthGrid>& depths, const RunOptions& opt);

// Each sample predicted from the others, in table order (on the leader).
std::vector<CvRow> cross_validate(const Settings& s, const Data& d, const Kriger& kr, const RunOptions& opt);

// The map's grids, written aside until committed; a Failure when no node has
// a prediction.
struct MapFiles {
  std::unique_ptr<PendingGrid> pred, se, prob;
};
MapFiles write_map(const Settings& s, const Data& d, const Kriger& kr, const NodeLayout& layout,
                   const std::optional<DepthGrid>& depths, const Predictions& p, std::ostream& out);

// The cross-validation's table and, with --result, its summary as JSON,
// written aside until committed; a Failure when no sample has a prediction.
struct CvFiles {
  std::unique_ptr<OutputFile> table, result;
  CvSummary sum;
};
CvFiles write_cv(const Settings& s, const Data& d, const Kriger& kr, const std::vector<CvRow>& rows);

// Every file in place, and the cross-validation's line.
void commit(MapFiles& map, CvFiles& cv, std::ostream& out);

}  // namespace sv::krigmap
