/*
 * Turns the sample table into the columns that get kriged, refuses tables that cannot serve, and
 * reports what was kept. load has to run first, since check_data and tell_data both read the
 * counts and columns it leaves in Data. The columns stay parallel: index i is the same sample in
 * each, and value holds what is kriged, either the grain size or its residual from the depth line.
 */
#include <algorithm>
#include <cmath>
#include <ostream>

#include "console/failure.h"
#include "console/format.h"
#include "geometry/polar.h"
#include "krigmap/run.h"
#include "krigmap/stages.h"
#include "samples/depth_line.h"
#include "samples/table.h"

namespace sv::krigmap {

namespace {

// The least-squares line in depth removed from the values.
void detrend(const std::string& table, Data& d) {
  // A line through one depth has no slope: mlfit refuses the same table.
  if (std::all_of(d.depth.begin(), d.depth.end(), [&](int32_t z) { return z == d.depth[0]; }))
    throw Failure(quoted_name(table) + ": every depth is " + num(d.depth[0]) + "; --detrend needs depths that differ");
  const samples::Line l = samples::fit_line(d.depth, d.gs);
  d.a = l.a;
  d.b = l.b;
  // a and b stay in Data because value alone no longer gives the grain size. With a = 2 and b =
  // 0.01, a grain size of 5 at depth 100 leaves 5 - (2 + 1) = 2.
  for (size_t i = 0; i < d.gs.size(); ++i) d.value[i] = d.gs[i] - (d.a + d.b * d.depth[i]);
}

}  // namespace

Data load(const std::string& table, bool detrend_depth, const samples::TableOptions& options) {
  samples::TableInfo info;
  samples::Samples s = samples::read_samples(table, options, &info);
  // With table options given, the missing-grain-size test below is off, and a value only has to be
  // finite.
  const bool plain = options.given();
  Data d;
  d.name = info.value;
  d.read = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    const std::string rec = quoted_name(table) + ", record " + num(static_cast<int64_t>(i + 1)) + ": ";
    // This comes before the skips, so a bad position stops the run even in a record that would be
    // left out. Longitude has no range check here, only latitude.
    if (!std::isfinite(s.lat[i]) || !std::isfinite(s.lon[i]) || std::fabs(s.lat[i]) > 90)
      throw Failure(rec + "position " + num(s.lat[i]) + " " + num(s.lon[i]) + " is not a latitude and longitude");
    if (!plain && samples::missing_grain_size(s.gs[i])) {
      ++d.no_gs;
      continue;
    }
    if (!std::isfinite(s.gs[i])) throw Failure(rec + "grain size " + num(s.gs[i]) + " is not a finite number");
    // A record is counted under one reason only, grain size first, so read equals no_gs + no_depth
    // + the samples kept. Without detrending, a depth of -99 stays in the column.
    if (detrend_depth && s.depth[i] == -99) {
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
                  (detrend_depth ? " and a depth" : "") + "; nothing to krige");
  d.value.resize(d.gs.size());
  if (detrend_depth) {
    // detrend looks at depth[0] and writes value by index, so it relies on the empty check and the
    // resize above.
    detrend(table, d);
  } else {
    for (size_t i = 0; i < d.gs.size(); ++i) d.value[i] = d.gs[i];
  }
  return d;
}

void check_data(const Settings& s, const Data& d) {
  // Each thread keeps a few K x K matrices: beyond this a neighbourhood
  // would need gigabytes, and predicts no better than a few hundred samples.
  constexpr size_t kMaxNeighbourhood = 4000;
  // K may exceed the table: 10000 neighbours pass with 500 samples but fail with 5000.
  if (std::min(s.nb.k, d.lat.size()) > kMaxNeighbourhood)
    throw Failure("--neighbours " + num(static_cast<int64_t>(s.nb.k)) + ": at most " +
                  num(static_cast<int64_t>(kMaxNeighbourhood)) + " samples per neighbourhood (the table has " +
                  num(static_cast<int64_t>(d.lat.size())) + ")");
  if (!s.cv.empty() && d.lat.size() < (s.detrend ? 3u : 2u))
    throw Failure(quoted_name(s.table) + ": " + num(static_cast<int64_t>(d.lat.size())) +
                  (d.lat.size() == 1 ? " sample" : " samples") +
                  " to krige; --cv leaves one out and predicts it from " +
                  (s.detrend ? "the others and a line, which needs at least 3" : "the others, which needs at least 2"));
}

void tell_data(const Settings& s, const Data& d, const RunOptions& opt, std::ostream& out) {
  if (d.no_gs) out << free_line("records without a grain size left out: ", static_cast<int64_t>(d.no_gs)) << '\n';
  if (d.no_depth)
    out << free_line("records without a water depth left out: ", static_cast<int64_t>(d.no_depth)) << '\n';
  out << free_line("samples kriged: ", static_cast<int64_t>(d.lat.size())) << '\n';
  if (s.detrend) out << "depth line: gs = " << num(d.a) << " + " << num(d.b) << " * depth\n";
  out << "model: " << model_text(s.model) << '\n';
  if (opt.warnings) *opt.warnings << geometry::polar_warning("krigmap", geometry::polar_count(d.lat));
}

}  // namespace sv::krigmap
