/*
 * Carries a run from settings to committed files, and holds the checks and small calculations its
 * stages share. run() refuses bad settings, loads the samples, lays out the nodes, builds one
 * Kriger and uses it for the map and the cross-validation. Every rank computes, while the leader
 * alone writes; the files are committed at the end, after all ranks agree. combination_slip serves
 * both the command line and check_settings, so the two give the same reasons.
 */
#include "run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "cluster/cluster.h"
#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/outfile.h"
#include "console/outputs.h"
#include "krigmap/stages.h"
#include "model/fit_json.h"
#include "samples/table.h"

namespace sv::krigmap {

// Errors are measured minus predicted, so a positive mean error says that the predictions run low.
// Errors of 1 and -3 give a mean of -1 and an rmse of sqrt(10 / 2), about 2.24.
CvSummary summarize(const std::vector<CvRow>& rows) {
  CvSummary s;
  double e = 0, e2 = 0, z = 0, z2 = 0;
  for (const CvRow& r : rows) {
    if (std::isnan(r.predicted)) continue;
    ++s.n;
    const double d = r.measured - r.predicted;
    e += d;
    e2 += d * d;
    // Rows with a zero or NaN standard error still count in the error means but have no usable z,
    // hence the separate count nz.
    if (r.se > 0) {
      ++s.nz;
      z += r.z;
      z2 += r.z * r.z;
    }
  }
  // With no rows to average the means are NaN, so that they cannot be taken for a perfect 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.mean_error = s.n ? e / static_cast<double>(s.n) : nan;
  s.rmse = s.n ? std::sqrt(e2 / static_cast<double>(s.n)) : nan;
  s.mean_z = s.nz ? z / static_cast<double>(s.nz) : nan;
  s.mean_z2 = s.nz ? z2 / static_cast<double>(s.nz) : nan;
  return s;
}

namespace {

// Two outputs that name one file, however spelled.
Slip same_file_slip(const Settings& s) {
  Outputs outs;
  for (const auto& [option, path] : output_options(s)) outs.declare(option, path);
  if (const std::optional<OutputClash> c = outs.clash()) return {c->second.option, c->why()};
  return {};
}

}  // namespace

Slip combination_slip(const Settings& s, bool spacing) {
  // The first slip found is the one reported, so the order decides which option a command line
  // with several slips is told about.
  if (!s.map() && s.cv.empty()) return {"--output", "nothing to write: give --output, --stddev or --cv"};
  if (s.map() && !spacing) return {"--spacing", "a map needs the spacing of its nodes"};
  if (s.detrend && s.map() && s.depth_grid.empty())
    return {"--detrend", "the map needs node depths from --depth-grid GRID"};
  if (!s.depth_grid.empty() && !s.detrend) return {"--depth-grid", "is used only with --detrend"};
  if (!s.result.empty() && s.cv.empty()) return {"--result", "holds the cross-validation's summary; give --cv too"};
  if (s.exceed && s.probability.empty()) return {"--exceed", "the probability map needs --probability FILE"};
  if (!s.probability.empty() && !s.exceed) return {"--probability", "needs the threshold --exceed VALUE"};
  // The threshold must lie in the transform's domain, because predict passes it to
  // samples::forward without a check of its own. With logit both 0 and 100 are refused, as they
  // have no finite image.
  if (s.exceed) {
    const samples::Transform t = s.table_options.transform;
    if (!std::isfinite(*s.exceed) || (t == samples::Transform::log && !(*s.exceed > 0)) ||
        (t == samples::Transform::logit && !(*s.exceed > 0 && *s.exceed < 100)))
      return {"--exceed", num(*s.exceed) + " is no value of the " +
                              (t == samples::Transform::none ? std::string("variable")
                                                             : samples::transform_name(t) + " transform") +
                              (t == samples::Transform::log     ? " (above 0)"
                               : t == samples::Transform::logit ? " (in (0, 100))"
                                                                : "")};
  }
  return same_file_slip(s);
}

// The clash tests here and in check_settings go through this list, so a new output file has to be
// added to it to be covered.
std::vector<std::pair<const char*, std::string>> output_options(const Settings& s) {
  return {{"--output", s.output},
          {"--stddev", s.stddev},
          {"--cv", s.cv},
          {"--result", s.result},
          {"--probability", s.probability}};
}

void check_settings(const Settings& s) {
  sv::model::require_domain(s.model.all(), "the model");
  if (s.nb.k < 1) throw Failure("--neighbours " + num(static_cast<int64_t>(s.nb.k)) + ": at least 1 is needed");
  // Written as a negation so that NaN is refused as well; an infinite distance passes and means no
  // limit.
  if (!(s.nb.max_km > 0))
    throw Failure("--max-distance " + num(s.nb.max_km) + ": the distance must be a positive number of km");
  if (const Slip slip = combination_slip(s, s.spacing.has_value()); !slip.option.empty())
    throw Failure(slip.option + ": " + slip.why);
  // The layout is dropped; the call is made for the Failure it raises. Without a region the node
  // count has to wait for the samples.
  if (s.region && s.spacing) node_layout(*s.region, *s.spacing);  // too many nodes, before any reading

  // No output over an input, nor two outputs in one file.
  Outputs outs;
  for (const auto& [option, path] : output_options(s)) outs.declare(option, path);
  outs.check({s.table, s.depth_grid, s.fit_file});
}

// 0.1 + 0.2 is stored as 0.30000000000000004; at 15 digits it prints as 0.3 and reads back as the
// double nearest 0.3. The longest such text, with sign and exponent, is 22 characters, so the
// buffer holds it.
double tidy(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return std::strtod(buf, nullptr);
}

// The region's text, its edges without the last bits of their sums.
std::string region_words(const Region& r) { return region_text({tidy(r.w), tidy(r.e), tidy(r.s), tidy(r.n)}); }

std::string model_text(const Model& m) {
  std::string t = "N2 = " + num(m.n2) + ", H2 = " + num(m.h2) + ", Ko = " + num(m.ko) + ", nu = " + num(m.nu);
  if (!m.isotropic()) t += ", angle = " + num(m.angle) + ", ratio = " + num(m.ratio);
  return t;
}

// With threshold 2, mean 1 and se 1 the result is 0.5 * erfc(0.707), about 0.159.
double exceedance(double threshold, double mean, double se) {
  // No prediction, no probability: a blank node, not one sure to stay below.
  if (std::isnan(mean)) return NAN;
  // A mean equal to the threshold gives 0, since the exceedance is strict.
  if (!(se > 0)) return mean > threshold ? 1.0 : 0.0;
  // 1 - Phi(z) as erfc, exact in the upper tail where 1 - Phi would cancel.
  return 0.5 * std::erfc((threshold - mean) / (se * std::sqrt(2.0)));
}

void run(const Settings& s, const RunOptions& opt, std::ostream& out) {
  check_settings(s);
  const Data d = load(s.table, s.detrend, s.table_options);
  check_data(s, d);
  NodeLayout layout;
  if (s.map()) layout = map_layout(s, d);
  std::optional<DepthGrid> depths;
  // Cross-validation alone needs no grid, as each sample carries its own depth. Without detrending
  // depths stays empty, and predict then adds no trend.
  if (s.detrend && s.map()) depths = DepthGrid::covering(s.depth_grid, layout.region);
  tell_data(s, d, opt, out);

  const Kriger kr(d.lat, d.lon, d.value, s.model, s.nb, s.coordinates);
  Predictions p;
  if (s.map()) p = predict(s, d, kr, map_targets(s.model, layout), depths, opt);
  // Rank 0 alone has the whole map, and writes it.
  MapFiles map;
  if (s.map() && cluster::leader()) map = write_map(s, d, kr, layout, depths, p, out);
  CvFiles cv;
  // All ranks must enter cross_validate, since it ends in a gather; only the leader then holds
  // every row.
  if (!s.cv.empty()) {
    const std::vector<CvRow> rows = cross_validate(s, d, kr, opt);
    if (cluster::leader()) cv = write_cv(s, d, kr, rows);
  }
  // Nothing is committed while any rank may still fail.
  cluster::agree();
  // The map waits for the cross-validation too, so a failure in either stage leaves both
  // uncommitted.
  if (cluster::leader()) commit(map, cv, out);
}

}  // namespace sv::krigmap
