/*
 * Turns finished predictions and cross-validation rows into output files and the lines printed
 * about them. The work has two steps: write_map and write_cv prepare the files a run asked for and
 * return them as owned, uncommitted objects, and commit then puts them in place. Both writers
 * first check that there is something to write; if not, a helper that never returns searches for
 * the nearest distance and throws a Failure explaining the empty result. The settings decide which
 * files exist, and a null pointer in MapFiles or CvFiles stands for one that was not requested.
 */
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cluster/cluster.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/json_number.h"
#include "krigmap/stages.h"
#include "model/fit_json.h"
#include "samples/table.h"

namespace sv::krigmap {

namespace {

struct GridNames {
  GridText pred, se;
};

// The grids' names: mean grain size as always for the culled table's gs
// untransformed; otherwise the column's name, and on a transformed scale
// the median (the inverse transform of the kriged value) and the standard
// error on the transformed scale.
GridNames grid_names(const Settings& s, const std::string& name) {
  // Both grids carry this same remark, and the probability grid inherits it through
  // probability_text.
  const std::string remark = "krigmap " + s.table + ": ordinary kriging, " + model_text(s.model) + ", " +
                             num(static_cast<int64_t>(s.nb.k)) + (s.nb.k == 1 ? " neighbour" : " neighbours") +
                             (s.detrend ? ", detrended against depth" : "");
  const samples::Transform tf = s.table_options.transform;
  // A column named gs without a transform gets the same texts as the culled table, phi included.
  // Other columns get empty units, since nothing here tells what they are measured in.
  if (!s.table_options.given() || (name == "gs" && tf == samples::Transform::none))
    return {GridText{"Kriged mean grain size", "mean grain size", "phi", remark},
            GridText{"Kriging standard error of mean grain size", "standard error of mean grain size", "phi", remark}};
  if (tf == samples::Transform::none)
    return {GridText{"Kriged " + name, name, "", remark},
            GridText{"Kriging standard error of " + name, "standard error of " + name, "", remark}};
  const std::string tn = samples::transform_name(tf);
  return {GridText{"Kriged median of " + name, "median of " + name + " (inverse " + tn + " of the kriged " + tn + ")",
                   "", remark},
          GridText{"Kriging standard error of " + tn + "(" + name + ")",
                   "standard error of " + tn + "(" + name + "), on the " + tn + " scale", "", remark}};
}

// Starts from the prediction's text so that the remark carries over, then replaces title, long
// name and units. s.exceed must hold a value; write_map calls this only when a probability file is
// named.
GridText probability_text(const Settings& s, const Data& d, const GridNames& names) {
  const samples::Transform tf = s.table_options.transform;
  GridText t = names.pred;
  t.title = "Probability that " + d.name + " exceeds " + num(*s.exceed);
  t.long_name =
      "probability that " + d.name + " exceeds " + num(*s.exceed) +
      (tf != samples::Transform::none ? " (Gaussian on the " + samples::transform_name(tf) + " scale)" : " (Gaussian)");
  t.units = "1";
  return t;
}

// Why no node of the map has a prediction, as a Failure: the depth grid
// gives none of them a depth, or --max-distance keeps every one from the
// samples.
[[noreturn]] void no_prediction(const Settings& s, const Data& d, const Kriger& kr, const NodeLayout& layout,
                                const std::optional<DepthGrid>& depths) {
  double nearest = HUGE_VAL;
  bool deep = false;
  for (int64_t j = 0; j < layout.ny; ++j)
    for (int64_t i = 0; i < layout.nx; ++i) {
      const double lat = layout.lat(j), lon = layout.lon(i);
      // Nodes without a depth could not have been predicted at any distance, so they must not
      // lower the nearest distance reported below.
      if (depths && !depths->find_depth(lat, lon)) continue;
      deep = true;
      // The last argument is one past the last sample index, so it matches no sample;
      // no_cross_validation passes k there, the sample being tested.
      nearest = std::min(nearest, nearest_km(kr, lat, lon, d.lat.size()));
    }
  // With at least one node in the layout, deep stays false only if a depth grid was given and
  // skipped them all, so depths holds a value here.
  if (!deep) {
    const GridLayout& g = depths->whole;
    // The last node lies one step fewer than the count from the first: 21 columns at 0.05 degrees
    // span 20 * 0.05 = 1 degree.
    const Region grid{g.lonmin, g.lonmin + static_cast<double>(g.ncols - 1) * g.xinc, g.latmin,
                      g.latmin + static_cast<double>(g.nrows - 1) * g.yinc};
    throw Failure(quoted_name(s.depth_grid) + ": no node of the map (" + region_words(layout.region) +
                  ") has a depth in it (its nodes span " + region_words(grid) + "); nothing written");
  }
  // An infinite limit cannot have excluded a node, so the message must not blame --max-distance.
  if (!std::isfinite(s.nb.max_km)) throw Failure("no node of the map has a prediction; nothing written");
  throw Failure("--max-distance " + num(s.nb.max_km) + ": no node of the map (" + region_words(layout.region) +
                ") lies within " + num(s.nb.max_km) + " km of a sample (the closest lies " + num(tidy(nearest)) +
                " km away); nothing written");
}

// Why no sample has a prediction from the others, as a Failure.
[[noreturn]] void no_cross_validation(const Settings& s, const Data& d, const Kriger& kr) {
  double nearest = HUGE_VAL;
  for (size_t k = 0; k < d.lat.size(); ++k) nearest = std::min(nearest, nearest_km(kr, d.lat[k], d.lon[k], k));
  throw Failure("--max-distance " + num(s.nb.max_km) + ": no sample has another within " + num(s.nb.max_km) +
                " km (the closest two lie " + num(tidy(nearest)) + " km apart); no cross-validation written");
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the file. The keys line, value and transform appear only when the settings call for them.
nlohmann::ordered_json cv_json(const Settings& s, const Data& d, const CvSummary& sum) {
  nlohmann::ordered_json j;
  j["n"] = sum.n;
  j["mean_error"] = json_number(sum.mean_error);
  j["rmse"] = json_number(sum.rmse);
  j["n_z"] = sum.nz;
  j["mean_z"] = json_number(sum.mean_z);
  j["mean_z2"] = json_number(sum.mean_z2);
  j["neighbours"] = s.nb.k;
  j["max_distance"] = json_number(s.nb.max_km);
  j["detrend"] = s.detrend;
  j["model"] = sv::model::values_json(s.model);
  if (s.detrend) j["line"] = {{"a", d.a}, {"b", d.b}};
  if (s.table_options.given()) {
    j["value"] = d.name;
    j["transform"] = samples::transform_name(s.table_options.transform);
  }
  return j;
}

}  // namespace

MapFiles write_map(const Settings& s, const Data& d, const Kriger& kr, const NodeLayout& layout,
                   const std::optional<DepthGrid>& depths, const Predictions& p, std::ostream& out) {
  const int64_t total = layout.nodes();
  int64_t none = 0;
  // NaN marks a node without a prediction; each adds 1, and only when all nodes are NaN is the map
  // refused. A partly empty map is written, with the count in the printed line.
  for (float v : p.pred) none += std::isnan(v);
  if (none == total) no_prediction(s, d, kr, layout, depths);
  out << "map: " << num(layout.nx) << " x " << num(layout.ny) << " nodes over " << region_words(layout.region)
      << " every " << num(layout.spacing.dx) << "/" << num(layout.spacing.dy)
      << " degrees; without a prediction: " << num(none) << '\n';
  const GridNames names = grid_names(s, d.name);
  MapFiles f;
  if (!s.output.empty()) f.pred = std::make_unique<PendingGrid>(s.output, layout, p.pred, names.pred, "krigmap");
  if (!s.stddev.empty()) f.se = std::make_unique<PendingGrid>(s.stddev, layout, p.se, names.se, "krigmap");
  if (!s.probability.empty())
    f.prob = std::make_unique<PendingGrid>(s.probability, layout, p.prob, probability_text(s, d, names), "krigmap");
  return f;
}

CvFiles write_cv(const Settings& s, const Data& d, const Kriger& kr, const std::vector<CvRow>& rows) {
  CvFiles f;
  f.sum = summarize(rows);
  // Checked before the table is opened, so a run without any cross-validated sample creates
  // neither file.
  if (f.sum.n == 0) no_cross_validation(s, d, kr);
  f.table = std::make_unique<OutputFile>(s.cv);
  f.table->out() << "# lon lat measured predicted stderr z\n";
  // The measured value as the table gave it (single precision), not its
  // binary expansion in double.
  for (const CvRow& r : rows)
    f.table->out() << free_line(r.lon, r.lat, static_cast<float>(r.measured), r.predicted, r.se, r.z) << '\n';
  if (!s.result.empty()) {
    f.result = std::make_unique<OutputFile>(s.result);
    f.result->out() << cv_json(s, d, f.sum).dump(2) << '\n';
  }
  return f;
}

// Call this once both writers have returned, since either may still throw. The summary is printed
// only after the cross-validation files are in place, and the grids follow.
void commit(MapFiles& map, CvFiles& cv, std::ostream& out) {
  if (cv.table) {
    const CvSummary& sum = cv.sum;
    cv.table->commit();
    if (cv.result) cv.result->commit();
    out << "cross-validation: n = " << num(sum.n) << ", mean error = " << num(sum.mean_error)
        << ", RMSE = " << num(sum.rmse) << ", mean z = " << num(sum.mean_z) << ", mean z^2 = " << num(sum.mean_z2);
    // Mean z and mean z^2 rest on nz samples, not n: with n = 240 and nz = 238 the line ends by
    // saying that z covers 238 samples.
    if (sum.nz != sum.n) out << " (z of " << num(sum.nz) << " samples with a positive standard error)";
    out << '\n';
  }
  if (map.pred) map.pred->commit();
  if (map.se) map.se->commit();
  if (map.prob) map.prob->commit();
}

}  // namespace sv::krigmap
