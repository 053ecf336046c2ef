#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cluster/cluster.h"
#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "geometry/anisotropy.h"
#include "geometry/polar.h"
#include "grid/depthgrid.h"
#include "grid/netcdf_writer.h"
#include "model/fit_json.h"
#include "samples/depth_line.h"
#include "samples/table.h"

namespace sv::krigmap {

Data load(const std::string& table, bool detrend, const samples::TableOptions& options) {
  samples::TableInfo info;
  samples::Samples s = samples::read_samples(table, options, &info);
  const bool plain = options.given();
  Data d;
  d.name = info.value;
  d.read = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    const std::string rec = quoted_name(table) + ", record " + num(static_cast<int64_t>(i + 1)) + ": ";
    if (!std::isfinite(s.lat[i]) || !std::isfinite(s.lon[i]) || std::fabs(s.lat[i]) > 90)
      throw Failure(rec + "position " + num(s.lat[i]) + " " + num(s.lon[i]) + " is not a latitude and longitude");
    if (!plain && samples::missing_grain_size(s.gs[i])) {
      ++d.no_gs;
      continue;
    }
    if (!std::isfinite(s.gs[i])) throw Failure(rec + "grain size " + num(s.gs[i]) + " is not a finite number");
    if (detrend && s.depth[i] == -99) {
      ++d.no_depth;
      continue;
    }
    d.lat.push_back(s.lat[i]);
    d.lon.push_back(s.lon[i]);
    d.gs.push_back(s.gs[i]);
    d.depth.push_back(s.depth[i]);
  }
  if (d.lat.empty())
    throw Failure(quoted_name(table) + ": no record with " + (plain ? "a value of " + d.name : "a grain size") +
                  (detrend ? " and a depth" : "") +
                  "; nothing to krige");
  d.value.resize(d.gs.size());
  if (detrend) {
    // A line through one depth has no slope: mlfit refuses the same table.
    if (std::all_of(d.depth.begin(), d.depth.end(), [&](int32_t z) { return z == d.depth[0]; }))
      throw Failure(quoted_name(table) + ": every depth is " + num(d.depth[0]) +
                    "; --detrend needs depths that differ");
    const samples::Line l = samples::fit_line(d.depth, d.gs);
    d.a = l.a;
    d.b = l.b;
    for (size_t i = 0; i < d.gs.size(); ++i) d.value[i] = d.gs[i] - (d.a + d.b * d.depth[i]);
  } else {
    for (size_t i = 0; i < d.gs.size(); ++i) d.value[i] = d.gs[i];
  }
  return d;
}

CvSummary summarize(const std::vector<CvRow>& rows) {
  CvSummary s;
  double e = 0, e2 = 0, z = 0, z2 = 0;
  for (const CvRow& r : rows) {
    if (std::isnan(r.predicted)) continue;
    ++s.n;
    const double d = r.measured - r.predicted;
    e += d;
    e2 += d * d;
    if (r.se > 0) {
      ++s.nz;
      z += r.z;
      z2 += r.z * r.z;
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.mean_error = s.n ? e / static_cast<double>(s.n) : nan;
  s.rmse = s.n ? std::sqrt(e2 / static_cast<double>(s.n)) : nan;
  s.mean_z = s.nz ? z / static_cast<double>(s.nz) : nan;
  s.mean_z2 = s.nz ? z2 / static_cast<double>(s.nz) : nan;
  return s;
}

Slip combination_slip(const Settings& s, bool spacing) {
  if (!s.map() && s.cv.empty()) return {"--output", "nothing to write: give --output, --stddev or --cv"};
  if (s.map() && !spacing) return {"--spacing", "a map needs the spacing of its nodes"};
  if (s.detrend && s.map() && s.depth_grid.empty())
    return {"--detrend", "the map needs node depths from --depth-grid GRID"};
  if (!s.depth_grid.empty() && !s.detrend) return {"--depth-grid", "is used only with --detrend"};
  if (!s.result.empty() && s.cv.empty()) return {"--result", "holds the cross-validation's summary; give --cv too"};
  if (s.exceed && s.probability.empty()) return {"--exceed", "the probability map needs --probability FILE"};
  if (!s.probability.empty() && !s.exceed) return {"--probability", "needs the threshold --exceed VALUE"};
  if (s.exceed) {
    const samples::Transform t = s.table_options.transform;
    if (!std::isfinite(*s.exceed) || (t == samples::Transform::log && !(*s.exceed > 0)) ||
        (t == samples::Transform::logit && !(*s.exceed > 0 && *s.exceed < 100)))
      return {"--exceed", num(*s.exceed) + " is no value of the " +
                              (t == samples::Transform::none ? std::string("variable")
                                                             : samples::transform_name(t) + " transform") +
                              (t == samples::Transform::log ? " (above 0)" : t == samples::Transform::logit ? " (in (0, 100))" : "")};
  }
  const std::vector<std::pair<const char*, std::string>> outputs = output_options(s);
  for (size_t k = 0; k < outputs.size(); ++k)
    for (size_t q = 0; q < k; ++q)
      if (!outputs[k].second.empty() && !outputs[q].second.empty() &&
          (outputs[q].second == outputs[k].second || same_file(outputs[q].second, outputs[k].second)))
        return {outputs[k].first, "names the same file as " + std::string(outputs[q].first) + ", " +
                                      quoted_name(outputs[k].second) + "; each output needs its own"};
  return {};
}

std::vector<std::pair<const char*, std::string>> output_options(const Settings& s) {
  return {{"--output", s.output}, {"--stddev", s.stddev}, {"--cv", s.cv}, {"--result", s.result},
          {"--probability", s.probability}};
}

void check_settings(const Settings& s) {
  sv::model::require_domain(s.model.all(), "the model");
  if (s.nb.k < 1) throw Failure("--neighbours " + num(static_cast<int64_t>(s.nb.k)) + ": at least 1 is needed");
  if (!(s.nb.max_km > 0))
    throw Failure("--max-distance " + num(s.nb.max_km) + ": the distance must be a positive number of km");
  if (const Slip slip = combination_slip(s, s.spacing.has_value()); !slip.option.empty())
    throw Failure(slip.option + ": " + slip.why);
  if (s.region && s.spacing) node_layout(*s.region, *s.spacing);  // too many nodes, before any reading

  // No output over an input, nor two outputs in one file.
  const std::vector<std::string> inputs = {s.table, s.depth_grid, s.fit_file};
  for (const auto& [option, o] : output_options(s)) {
    if (o.empty()) continue;
    for (const std::string& in : inputs)
      if (!in.empty()) refuse_overwrite(in, o);
    check_writable(o);
  }
}

namespace {

Region bounding_box(std::span<const double> lat, std::span<const double> lon_) {
  Region r{lon_[0], lon_[0], lat[0], lat[0]};
  for (size_t i = 1; i < lat.size(); ++i) {
    r.w = std::min(r.w, lon_[i]);
    r.e = std::max(r.e, lon_[i]);
    r.s = std::min(r.s, lat[i]);
    r.n = std::max(r.n, lat[i]);
  }
  // Samples on both sides of 180 degrees: the narrower way round, east of 0.
  if (r.e - r.w > 180.0) {
    double w = HUGE_VAL, e = -HUGE_VAL;
    for (double lon : lon_) {
      w = std::min(w, lon < 0.0 ? lon + 360.0 : lon);
      e = std::max(e, lon < 0.0 ? lon + 360.0 : lon);
    }
    if (e - w < r.e - r.w) {
      r.w = w;
      r.e = e;
    }
  }
  return r;
}

}  // namespace

double tidy(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return std::strtod(buf, nullptr);
}

Region default_region(std::span<const double> lat, std::span<const double> lon, const Spacing& sp) {
  const Region box = bounding_box(lat, lon);
  // Whole multiples of the spacing, an edge within 1e-4 of a spacing of one
  // (the tolerance node_layout takes) counting as on it.
  const auto outward = [](double v, double inc, bool up) {
    const double q = v / inc, m = std::nearbyint(q);
    const double k = std::fabs(q - m) <= 1e-4 ? m : (up ? std::ceil(q) : std::floor(q));
    return tidy(k * inc);
  };
  Region r{outward(box.w, sp.dx, false), outward(box.e, sp.dx, true), outward(box.s, sp.dy, false),
           outward(box.n, sp.dy, true)};
  r.s = std::max(r.s, -90.0);
  r.n = std::min(r.n, 90.0);
  if (r.e - r.w > 360.0) r.e = r.w + 360.0;
  return r;
}

namespace {

// Whether the map's nodes are walked column by column rather than row by
// row. From one node to the next along a line the neighbourhood loses and
// gains the samples at its edges across the line, and each sample gained
// costs its distances to all the others: about the neighbourhood's extent
// across the line times the step. An anisotropic neighbourhood is an
// ellipse; when it reaches farther north-south (times the east-west step)
// than east-west (times the north-south step), columns keep more of it.
// The results do not depend on the walk; an isotropic model keeps the rows.
bool walk_columns(const Model& m, const NodeLayout& layout) {
  if (m.isotropic()) return false;
  const double t = m.angle * geometry::kDegree, r = m.ratio;
  const double ex = std::hypot(std::sin(t), r * std::cos(t)), ey = std::hypot(std::cos(t), r * std::sin(t));
  const double mid = (layout.region.s + layout.region.n) / 2 * geometry::kDegree;
  const double step_x = layout.spacing.dx * std::cos(mid), step_y = layout.spacing.dy;  // in degrees of latitude
  return ex * step_y < ey * step_x;
}

// The region's text, its edges without the last bits of their sums.
std::string region_words(const Region& r) { return region_text({tidy(r.w), tidy(r.e), tidy(r.s), tidy(r.n)}); }

std::string model_text(const Model& m) {
  std::string t = "N2 = " + num(m.n2) + ", H2 = " + num(m.h2) + ", Ko = " + num(m.ko) + ", nu = " + num(m.nu);
  if (!m.isotropic()) t += ", angle = " + num(m.angle) + ", ratio = " + num(m.ratio);
  return t;
}

}  // namespace

namespace {

// The distance from (lat, lon) to its nearest sample other than `skip`.
double nearest_km(const Kriger& kr, double lat, double lon, size_t skip) {
  std::vector<samples::Hit> hits;
  kr.index().nearest(
      lat, lon, 1, [skip](uint32_t i) { return i != skip; }, hits);
  return hits.empty() ? HUGE_VAL : hits.front().km;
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
      if (depths && !depths->find_depth(lat, lon)) continue;
      deep = true;
      nearest = std::min(nearest, nearest_km(kr, lat, lon, d.lat.size()));
    }
  if (!deep) {
    const GridLayout& g = depths->whole;
    const Region grid{g.lonmin, g.lonmin + static_cast<double>(g.ncols - 1) * g.xinc, g.latmin,
                      g.latmin + static_cast<double>(g.nrows - 1) * g.yinc};
    throw Failure(quoted_name(s.depth_grid) + ": no node of the map (" + region_words(layout.region) +
                  ") has a depth in it (its nodes span " + region_words(grid) + "); nothing written");
  }
  if (!std::isfinite(s.nb.max_km)) throw Failure("no node of the map has a prediction; nothing written");
  throw Failure("--max-distance " + num(s.nb.max_km) + ": no node of the map (" + region_words(layout.region) +
                ") lies within " + num(s.nb.max_km) + " km of a sample (the closest lies " + num(tidy(nearest)) +
                " km away); nothing written");
}

}  // namespace

double exceedance(double threshold, double mean, double se) {
  if (!(se > 0)) return mean > threshold ? 1.0 : 0.0;
  // 1 - Phi(z) as erfc, exact in the upper tail where 1 - Phi would cancel.
  return 0.5 * std::erfc((threshold - mean) / (se * std::sqrt(2.0)));
}

namespace {

struct GridNames {
  GridText pred, se;
};

// The grids' names: mean grain size as always for the culled table's gs
// untransformed; otherwise the column's name, and on a transformed scale
// the median (the inverse transform of the kriged value) and the standard
// error on the transformed scale.
GridNames grid_names(const Settings& s, const std::string& name) {
  const std::string remark = "krigmap " + s.table + ": ordinary kriging, " + model_text(s.model) + ", " +
                             num(static_cast<int64_t>(s.nb.k)) + (s.nb.k == 1 ? " neighbour" : " neighbours") +
                             (s.detrend ? ", detrended against depth" : "");
  const samples::Transform tf = s.table_options.transform;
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

}  // namespace

void run(const Settings& s, const RunOptions& opt, std::ostream& out) {
  check_settings(s);
  const Data d = load(s.table, s.detrend, s.table_options);
  // Each thread keeps a few K x K matrices: beyond this a neighbourhood
  // would need gigabytes, and predicts no better than a few hundred samples.
  constexpr size_t kMaxNeighbourhood = 4000;
  if (std::min(s.nb.k, d.lat.size()) > kMaxNeighbourhood)
    throw Failure("--neighbours " + num(static_cast<int64_t>(s.nb.k)) + ": at most " +
                  num(static_cast<int64_t>(kMaxNeighbourhood)) + " samples per neighbourhood (the table has " +
                  num(static_cast<int64_t>(d.lat.size())) + ")");
  if (!s.cv.empty() && d.lat.size() < (s.detrend ? 3u : 2u))
    throw Failure(quoted_name(s.table) + ": " + num(static_cast<int64_t>(d.lat.size())) +
                  (d.lat.size() == 1 ? " sample" : " samples") +
                  " to krige; --cv leaves one out and predicts it from " +
                  (s.detrend ? "the others and a line, which needs at least 3" : "the others, which needs at least 2"));
  NodeLayout layout;
  if (s.map()) {
    if (!s.region) {
      const Region box = bounding_box(d.lat, d.lon);
      if (!(box.w < box.e && box.s < box.n))
        throw Failure(quoted_name(s.table) + ": the samples span no area (" + region_words(box) + "); give --region");
    }
    layout = node_layout(s.region ? *s.region : default_region(d.lat, d.lon, *s.spacing), *s.spacing);
  }
  std::optional<DepthGrid> depths;
  if (s.detrend && s.map()) depths = DepthGrid::covering(s.depth_grid, layout.region);

  if (d.no_gs) out << free_line("records without a grain size left out: ", static_cast<int64_t>(d.no_gs)) << '\n';
  if (d.no_depth)
    out << free_line("records without a water depth left out: ", static_cast<int64_t>(d.no_depth)) << '\n';
  out << free_line("samples kriged: ", static_cast<int64_t>(d.lat.size())) << '\n';
  if (s.detrend) out << "depth line: gs = " << num(d.a) << " + " << num(d.b) << " * depth\n";
  out << "model: " << model_text(s.model) << '\n';
  if (opt.warnings) *opt.warnings << geometry::polar_warning("krigmap", geometry::polar_count(d.lat));

  const Kriger kr(d.lat, d.lon, d.value, s.model, s.nb);
  // One line of nodes at a time, a few hundred nodes at most, so that
  // neighbouring nodes meet in one thread and share factorisations.
  std::vector<float> pred, se, prob;
  std::unique_ptr<PendingGrid> gpred, gse, gprob;
  const samples::Transform tf = s.table_options.transform;
  const bool transformed = tf != samples::Transform::none;
  const double threshold = s.exceed ? samples::forward(tf, *s.exceed) : 0.0;
  if (s.map()) {
    const int64_t total = layout.nodes();
    const int64_t nx = layout.nx;
    // Under mpirun this rank's band of rows; rank 0, whose band comes
    // first, keeps room for the whole map and gathers the other bands.
    const cluster::Range band = cluster::my_share(layout.ny);
    const int64_t mine = band.size() * nx, room = cluster::leader() ? total : mine;
    pred.assign(static_cast<size_t>(room), 0.0f);
    se.assign(static_cast<size_t>(room), 0.0f);
    if (s.exceed) prob.assign(static_cast<size_t>(room), 0.0f);
    // Lines of nodes (rows, or columns: see walk_columns), a few hundred
    // nodes of a line at most per chunk.
    const bool by_column = walk_columns(s.model, layout);
    const int64_t along = by_column ? band.size() : nx, lines = by_column ? nx : band.size();
    const int64_t chunk = std::min<int64_t>(along, 256);
    const int64_t per_line = along > 0 ? (along + chunk - 1) / chunk : 0;
    std::function<void(int64_t)> progress;
    if (opt.progress) progress = [&](int64_t done) { opt.progress("node", std::min(done * chunk, mine), mine); };
    parallel_chunks(
        lines * per_line, 1, opt.threads,
        [&](int64_t first, int64_t last, Kriger::Work& w) {
          cluster::test_failure("map");
          for (int64_t c = first; c < last; ++c) {
            const int64_t line = c / per_line, a0 = (c % per_line) * chunk, a1 = std::min(along, a0 + chunk);
            for (int64_t a = a0; a < a1; ++a) {
              // i, j: the node in the band; the row of the whole map is band.begin + j.
              const int64_t i = by_column ? line : a, j = by_column ? a : line;
              const double lat = layout.lat(band.begin + j);
              // A pole is one point: its row takes the value at its first node.
              const double lon = std::fabs(lat) == 90.0 ? layout.lon(0) : layout.lon(i);
              double trend = 0;
              if (depths) {
                const std::optional<int32_t> z = depths->find_depth(lat, lon);
                if (!z) {
                  pred[static_cast<size_t>(j * nx + i)] = se[static_cast<size_t>(j * nx + i)] = NAN;
                  if (s.exceed) prob[static_cast<size_t>(j * nx + i)] = NAN;
                  continue;
                }
                trend = d.a + d.b * *z;
              }
              const Estimate e = kr.at(lat, lon, kr.size(), w);
              const double m = trend + e.value;
              pred[static_cast<size_t>(j * nx + i)] = static_cast<float>(transformed ? samples::inverse(tf, m) : m);
              se[static_cast<size_t>(j * nx + i)] = static_cast<float>(e.se);
              if (s.exceed) prob[static_cast<size_t>(j * nx + i)] = static_cast<float>(exceedance(threshold, m, e.se));
            }
          }
        },
        progress);
    cluster::gather(pred);
    cluster::gather(se);
    if (s.exceed) cluster::gather(prob);
  }
  // Rank 0 alone has the whole map, and writes it.
  if (s.map() && cluster::leader()) {
    const int64_t total = layout.nodes();
    int64_t none = 0;
    for (float v : pred) none += std::isnan(v);
    if (none == total) no_prediction(s, d, kr, layout, depths);
    out << "map: " << num(layout.nx) << " x " << num(layout.ny) << " nodes over " << region_words(layout.region)
        << " every " << num(layout.spacing.dx) << "/" << num(layout.spacing.dy)
        << " degrees; without a prediction: " << num(none) << '\n';
    const GridNames names = grid_names(s, d.name);
    if (!s.output.empty()) gpred = std::make_unique<PendingGrid>(s.output, layout, pred, names.pred, "krigmap");
    if (!s.stddev.empty()) gse = std::make_unique<PendingGrid>(s.stddev, layout, se, names.se, "krigmap");
    if (!s.probability.empty()) {
      GridText t = names.pred;
      t.title = "Probability that " + d.name + " exceeds " + num(*s.exceed);
      t.long_name = "probability that " + d.name + " exceeds " + num(*s.exceed) +
                    (transformed ? " (Gaussian on the " + samples::transform_name(tf) + " scale)" : " (Gaussian)");
      t.units = "1";
      gprob = std::make_unique<PendingGrid>(s.probability, layout, prob, t, "krigmap");
    }
  }

  std::unique_ptr<OutputFile> fcv, jf;
  CvSummary sum;
  if (!s.cv.empty()) {
    const int64_t n = static_cast<int64_t>(d.lat.size());
    // Under mpirun this rank's share of the samples; rank 0 gathers the rows.
    const cluster::Range part = cluster::my_share(n);
    std::vector<CvRow> rows(static_cast<size_t>(cluster::leader() ? n : part.size()));
    std::function<void(int64_t)> progress;
    if (opt.progress) progress = [&](int64_t done) { opt.progress("sample", done, part.size()); };
    parallel_chunks(
        part.size(), 64, opt.threads,
        [&](int64_t first, int64_t last, Kriger::Work& w) {
          cluster::test_failure("cv");
          for (int64_t q = first; q < last; ++q) {
            const size_t k = static_cast<size_t>(part.begin + q);
            const Estimate e = kr.at(d.lat[k], d.lon[k], k, w);
            CvRow& r = rows[static_cast<size_t>(q)];
            r.lon = d.lon[k];
            r.lat = d.lat[k];
            r.measured = d.gs[k];
            r.predicted = (s.detrend ? d.a + d.b * d.depth[k] : 0.0) + e.value;
            r.se = e.se;
            r.z = (r.measured - r.predicted) / r.se;
          }
        },
        progress);
    cluster::gather(std::as_writable_bytes(std::span<CvRow>(rows)));
    if (cluster::leader()) {
      sum = summarize(rows);
      if (sum.n == 0) {
        double nearest = HUGE_VAL;
        for (size_t k = 0; k < d.lat.size(); ++k) nearest = std::min(nearest, nearest_km(kr, d.lat[k], d.lon[k], k));
        throw Failure("--max-distance " + num(s.nb.max_km) + ": no sample has another within " + num(s.nb.max_km) +
                      " km (the closest two lie " + num(tidy(nearest)) + " km apart); no cross-validation written");
      }
      fcv = std::make_unique<OutputFile>(s.cv);
      fcv->out() << "# lon lat measured predicted stderr z\n";
      // The measured value as the table gave it (single precision), not its
      // binary expansion in double.
      for (const CvRow& r : rows)
        fcv->out() << free_line(r.lon, r.lat, static_cast<float>(r.measured), r.predicted, r.se, r.z) << '\n';
      if (!s.result.empty()) {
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
          j["transform"] = samples::transform_name(tf);
        }
        jf = std::make_unique<OutputFile>(s.result);
        jf->out() << j.dump(2) << '\n';
      }
    }
  }
  // Nothing is committed while any rank may still fail.
  cluster::agree();
  if (!cluster::leader()) return;
  if (fcv) {
    fcv->commit();
    if (jf) jf->commit();
    out << "cross-validation: n = " << num(sum.n) << ", mean error = " << num(sum.mean_error)
        << ", RMSE = " << num(sum.rmse) << ", mean z = " << num(sum.mean_z) << ", mean z^2 = " << num(sum.mean_z2);
    if (sum.nz != sum.n) out << " (z of " << num(sum.nz) << " samples with a positive standard error)";
    out << '\n';
  }
  if (gpred) gpred->commit();
  if (gse) gse->commit();
  if (gprob) gprob->commit();
}

}  // namespace sv::krigmap
