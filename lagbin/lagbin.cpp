#include "lagbin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/outfile.h"
#include "console/outputs.h"
#include "geometry/anisotropy.h"
#include "grid/netcdf_writer.h"
#include "samples/directional.h"
#include "trend.h"

namespace sv::lagbin {

void detrend(samples::Samples& s) {
  {
    OutputFile f("dg.out");
    for (size_t i = 0; i < s.size(); ++i) f.out() << free_line(s.depth[i], s.gs[i]) << '\n';
    f.commit();
  }
  // An old dg_dt.out would be read back as if trend1d had just written it.
  if (std::remove("dg_dt.out") != 0 && errno != ENOENT)
    throw Failure(std::string("cannot remove the old \"dg_dt.out\": ") + std::strerror(errno));
  run_trend1d();
  struct stat st;
  if (stat("dg_dt.out", &st) != 0)
    throw Failure(std::string("trend1d wrote no \"dg_dt.out\" (command: ") + kTrendCommand + ")");
  FreeReader r("dg_dt.out");
  try {
    for (size_t i = 0; i < s.size(); ++i) r.read(s.depth[i], s.gs[i]);
  } catch (const Failure& e) {
    throw Failure(std::string(e.what()) + " (trend1d wrote fewer lines than \"dg.out\" holds; see its messages)");
  }
}

bool polar_pairs(const samples::Samples& s, float xbi, int nbin, int threads) {
  // Only samples within reach of the polar caps can pair with theirs.
  const double reach_deg = static_cast<double>(xbi) * nbin / geometry::kKmPerDegree * 1.01 + 1e-6;
  std::vector<double> lat, lon;
  std::vector<float> mark;
  float polar = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    const double a = std::abs(s.lat[i]);
    if (a < geometry::kPolarLatitude - reach_deg) continue;
    lat.push_back(s.lat[i]);
    lon.push_back(s.lon[i]);
    // Distinct values for the polar samples and 0 for the rest: exactly the
    // pairs with a polar sample have a difference.
    mark.push_back(a > geometry::kPolarLatitude ? ++polar : 0.0f);
  }
  if (polar == 0.0f) return false;
  samples::PairOptions po;
  po.threads = threads;
  const samples::BinTotals t = samples::bin_pairs(lat, lon, mark, xbi, nbin, po);
  for (int k = 1; k <= nbin; ++k)
    if (t.sum[k].value() > 0.0) return true;
  return false;
}

double folded_direction(double direction_deg) {
  // fmod keeps the sign of a zero (-180 folds to -0), which would print.
  return geometry::fold_deg(direction_deg) + 0.0;
}

std::string direction_file(const std::string& ofile, double direction_deg) {
  const size_t slash = ofile.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string ext = std::filesystem::path(ofile.substr(base)).extension().string();
  return ofile.substr(0, ofile.size() - ext.size()) + "_dir" + num(folded_direction(direction_deg)) + ext;
}

namespace {

void write_semivariogram(OutputFile& f, const std::vector<samples::Entry>& entries) {
  f.out() << free_line(static_cast<int64_t>(entries.size())) << '\n';
  for (const samples::Entry& e : entries) f.out() << free_line(e.x, e.y, e.n) << '\n';
}

void say_first_lag(Dialogue& dlg, const samples::BinTotals& bins, const std::vector<samples::Entry>& entries) {
  if (bins.count[1] >= 5) dlg.say_items("1st lag: ", entries[0].x, entries[0].y, entries[0].n);
}

// The map as a grid of its cell centres: x east, y north, km.
std::unique_ptr<PendingGrid> map_grid(const std::string& path, const samples::SemivariogramMap& m, size_t samples) {
  NodeLayout layout;
  const double r = m.half_cells * m.cell_km, c = m.cell_km / 2.0;
  layout.region = {-r + c, r - c, -r + c, r - c};
  layout.spacing = {m.cell_km, m.cell_km};
  layout.nx = layout.ny = m.side();
  std::vector<float> z(m.gamma.size());
  for (size_t k = 0; k < z.size(); ++k) z[k] = static_cast<float>(m.gamma[k]);
  GridText text;
  text.title = "semivariogram map";
  text.long_name = "semivariance";
  text.units = "phi^2";
  text.remark = "lagbin: " + num(static_cast<int64_t>(samples)) + " samples; cells of " + num(m.cell_km) +
                " km; each pair at its offset and the opposite one; NaN where fewer than " +
                num(samples::kMinMapPairs) + " pairs";
  text.x_units = "east offset [km]";
  text.y_units = "north offset [km]";
  return std::make_unique<PendingGrid>(path, layout, z, text, "lagbin");
}

// The dialogue's answers, each asked only when no option gave it.
struct Asked {
  float xlmax = 0.0f;
  int32_t nbin = 0;
  std::string ifile, ofile;
  bool detrend = false;
};

Asked ask(Dialogue& dlg, const Answers& given) {
  Asked a;
  a.xlmax = given.xlmax.value_or(0.0f);
  while (!given.xlmax) {
    dlg.say("enter maximum lag, km");
    dlg.read(a.xlmax);
    if (std::isfinite(a.xlmax) && a.xlmax > 0.0f) break;
    dlg.say("the maximum lag must be a positive number");
  }
  a.nbin = given.nbin.value_or(0);
  while (!given.nbin) {
    dlg.say("enter number of bins (max = " + num(static_cast<int32_t>(samples::kMaxBins)) + ")");
    dlg.read(a.nbin);
    if (a.nbin >= 1 && a.nbin <= samples::kMaxBins) break;
    dlg.say("the number of bins must be from 1 to " + num(static_cast<int32_t>(samples::kMaxBins)));
  }
  if (!given.ifile) dlg.say("enter input file name");
  a.ifile = given.ifile ? *given.ifile : dlg.file_name();
  if (!given.ofile) dlg.say("enter output file name");
  a.ofile = given.ofile ? *given.ofile : dlg.file_name();
  if (!given.detrend) dlg.say("detrend grain size wrt water depth? (y or n)");
  a.detrend = given.detrend ? *given.detrend : dlg.yes();
  return a;
}

// The semivariogram files (with several directions the named file gives the
// names of theirs), then the map. The table is read whole before anything
// is written, but a name typed by mistake must still not cost the data: no
// output of the run (under detrending dg.out and dg_dt.out too) may be the
// input table, however it is named; and two outputs under one name would
// leave only the last.
void declare_outputs(Outputs& outs, const Asked& a, const Answers& given) {
  if (given.directions.size() > 1)
    for (double d : given.directions) outs.declare("output file", direction_file(a.ofile, d));
  else
    outs.declare("output file", a.ofile);
  if (given.map) outs.declare("--map", *given.map);
  outs.refuse_over({a.ifile});
  if (a.detrend) {
    refuse_overwrite(a.ifile, "dg.out");
    refuse_overwrite(a.ifile, "dg_dt.out");
  }
  if (const std::optional<OutputClash> c = outs.clash()) {
    const std::string& first = c->first.path;
    throw Failure("two outputs of the run are both " + quoted_name(first) +
                  (first == c->second.path ? "" : " and " + quoted_name(c->second.path)) + "; nothing written");
  }
}

// Under --detrend a table whose depths cannot carry a line is refused, as
// mlfit and krigmap refuse it, rather than binned into an empty
// semivariogram; the answered dialogue keeps its own course.
void check_depths(const std::string& table, const samples::Samples& s) {
  if (s.size() == 0) throw Failure(quoted_name(table) + ": no record with a depth; --detrend needs depths that differ");
  for (size_t i = 1; i < s.size(); ++i)
    if (s.depth[i] != s.depth[0]) return;
  throw Failure(quoted_name(table) + ": every depth is " + num(s.depth[0]) + "; --detrend needs depths that differ");
}

samples::Samples read_table(Dialogue& dlg, const Asked& a, const Answers& given) {
  samples::Samples s = samples::read_samples(a.ifile, given.table);
  if (a.detrend) {
    const size_t dropped = samples::drop_missing_depths(s);
    if (given.detrend) check_depths(a.ifile, s);
    if (dropped > 0) dlg.say_items("records without a water depth left out: ", static_cast<int64_t>(dropped));
  }
  dlg.say_items(static_cast<int64_t>(s.size()));
  if (a.detrend) detrend(s);
  const samples::Stats st = samples::grain_stats(s.gs);
  dlg.say_items("mean grain size: ", st.sum);
  dlg.say_items("grain size variance: ", st.sum2);
  return s;
}

// What the run found: the pairs' bins and the entries written, per
// direction (one when none is asked), and the map when asked.
struct Found {
  std::vector<samples::BinTotals> bins;
  std::vector<std::vector<samples::Entry>> entries;
  samples::SemivariogramMap map;
};

samples::PairOptions pair_options(const RunOptions& opt) {
  samples::PairOptions po;
  po.threads = opt.threads;
  po.progress = opt.progress;
  return po;
}

Found bin_pairs(const samples::Samples& s, float xbi, int32_t nbin, const RunOptions& opt) {
  const Answers& given = opt.given;
  const samples::PairOptions po = pair_options(opt);
  const std::vector<double>& dirs = given.directions;
  const double tolerance = given.tolerance.value_or(kDefaultTolerance);
  Found f;
  f.bins = dirs.empty() ? std::vector{samples::bin_pairs(s.lat, s.lon, s.gs, xbi, nbin, po)}
                        : samples::bin_pairs_directional(s.lat, s.lon, s.gs, xbi, nbin, dirs, tolerance, po);
  for (const samples::BinTotals& b : f.bins) f.entries.push_back(samples::select_bins(b, xbi));
  return f;
}

// The lines after the files are in place: each direction's file, the map's.
void report(Dialogue& dlg, const Answers& given, const Outputs& outs, const Found& f) {
  const std::vector<double>& dirs = given.directions;
  for (size_t d = 0; d < dirs.size(); ++d) {
    dlg.say("direction " + num(folded_direction(dirs[d])) + " +- " + num(given.tolerance.value_or(kDefaultTolerance)) +
            " degrees: " + outs[d].path);
    say_first_lag(dlg, f.bins[d], f.entries[d]);
  }
  if (given.map)
    dlg.say("semivariogram map: " + *given.map + ", " + num(static_cast<int32_t>(f.map.side())) + " x " +
            num(static_cast<int32_t>(f.map.side())) + " cells of " + num(f.map.cell_km) + " km");
}

}  // namespace

void run(Dialogue& dlg, const RunOptions& opt) {
  const Answers& given = opt.given;
  const Asked a = ask(dlg, given);
  const float xbi = a.xlmax / static_cast<float>(a.nbin);
  Outputs outs;
  declare_outputs(outs, a, given);

  const samples::Samples s = read_table(dlg, a, given);
  Found f = bin_pairs(s, xbi, a.nbin, opt);
  if (opt.warnings && polar_pairs(s, xbi, a.nbin, opt.threads))
    *opt.warnings << "lagbin: warning: pairs within the maximum lag include samples poleward of 80 degrees, "
                     "where the flat-earth distance misjudges lags\n";
  if (given.directions.empty()) say_first_lag(dlg, f.bins[0], f.entries[0]);

  // Every output is written whole under a temporary name before any is put
  // in place.
  for (size_t d = 0; d < f.bins.size(); ++d) write_semivariogram(outs.open(d), f.entries[d]);
  if (given.map) {
    f.map = samples::semivariogram_map(s.lat, s.lon, s.gs, static_cast<double>(xbi), given.map_bins.value_or(a.nbin),
                                       pair_options(opt));
    outs.keep(map_grid(*given.map, f.map, s.size()));
  }
  outs.commit();
  report(dlg, given, outs, f);
}

}  // namespace sv::lagbin
