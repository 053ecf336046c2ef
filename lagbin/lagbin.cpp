#include "lagbin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/outfile.h"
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
  const double reach_deg = static_cast<double>(xbi) * nbin / samples::kKmPerDegree * 1.01 + 1e-6;
  std::vector<double> lat, lon;
  std::vector<float> mark;
  float polar = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    const double a = std::abs(s.lat[i]);
    if (a < kPolarLatitude - reach_deg) continue;
    lat.push_back(s.lat[i]);
    lon.push_back(s.lon[i]);
    // Distinct values for the polar samples and 0 for the rest: exactly the
    // pairs with a polar sample have a difference.
    mark.push_back(a > kPolarLatitude ? ++polar : 0.0f);
  }
  if (polar == 0.0f) return false;
  samples::PairOptions po;
  po.threads = threads;
  const samples::BinTotals t = samples::bin_pairs(lat, lon, mark, xbi, nbin, po);
  for (int k = 1; k <= nbin; ++k)
    if (t.sum[k].value() > 0.0) return true;
  return false;
}

namespace {

// The table is read whole before anything is written, but a name typed by
// mistake must still not cost the data: no output of the run (the
// semivariogram file, and under detrending dg.out and dg_dt.out) may be the
// input table, however it is named.
void refuse_overwrites(const std::string& ifile, const std::string& ofile, bool detrend) {
  refuse_overwrite(ifile, ofile);
  if (detrend) {
    refuse_overwrite(ifile, "dg.out");
    refuse_overwrite(ifile, "dg_dt.out");
  }
}

}  // namespace

void run(Dialogue& dlg, const RunOptions& opt) {
  const Answers& given = opt.given;
  float xlmax = given.xlmax.value_or(0.0f);
  while (!given.xlmax) {
    dlg.say("enter maximum lag, km");
    dlg.read(xlmax);
    if (std::isfinite(xlmax) && xlmax > 0.0f) break;
    dlg.say("the maximum lag must be a positive number");
  }
  int32_t nbin = given.nbin.value_or(0);
  while (!given.nbin) {
    dlg.say("enter number of bins (max = " + num(static_cast<int32_t>(samples::kMaxBins)) + ")");
    dlg.read(nbin);
    if (nbin >= 1 && nbin <= samples::kMaxBins) break;
    dlg.say("the number of bins must be from 1 to " + num(static_cast<int32_t>(samples::kMaxBins)));
  }
  const float xbi = xlmax / static_cast<float>(nbin);
  if (!given.ifile) dlg.say("enter input file name");
  const std::string ifile = given.ifile ? *given.ifile : dlg.file_name();
  if (!given.ofile) dlg.say("enter output file name");
  const std::string ofile = given.ofile ? *given.ofile : dlg.file_name();
  if (!given.detrend) dlg.say("detrend grain size wrt water depth? (y or n)");
  const bool chd = given.detrend ? *given.detrend : dlg.yes();
  refuse_overwrites(ifile, ofile, chd);

  samples::Samples s = samples::read_table(ifile);
  if (chd) {
    if (const size_t dropped = samples::drop_missing_depths(s); dropped > 0)
      dlg.say_items("records without a water depth left out: ", static_cast<int64_t>(dropped));
  }
  dlg.say_items(static_cast<int64_t>(s.size()));
  if (chd) detrend(s);
  const samples::Stats st = samples::grain_stats(s.gs);
  dlg.say_items("mean grain size: ", st.sum);
  dlg.say_items("grain size variance: ", st.sum2);

  samples::PairOptions po;
  po.threads = opt.threads;
  po.progress = opt.progress;
  const samples::BinTotals bins = samples::bin_pairs(s.lat, s.lon, s.gs, xbi, nbin, po);
  const std::vector<samples::Entry> entries = samples::select_bins(bins, xbi);
  if (opt.warnings && polar_pairs(s, xbi, nbin, opt.threads))
    *opt.warnings << "lagbin: warning: pairs within the maximum lag include samples poleward of 80 degrees, "
                     "where the flat-earth distance misjudges lags\n";
  if (bins.count[1] >= 5) dlg.say_items("1st lag: ", entries[0].x, entries[0].y, entries[0].n);

  OutputFile f(ofile);
  f.out() << free_line(static_cast<int64_t>(entries.size())) << '\n';
  for (const samples::Entry& e : entries) f.out() << free_line(e.x, e.y, e.n) << '\n';
  f.commit();
}

}  // namespace sv::lagbin
