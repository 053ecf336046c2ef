/*
 * Runs a parametric bootstrap of a semivariogram fit: it fits a model to the data, draws random
 * fields from that model at the data's own positions, and refits each field the same way to see
 * how far the estimates scatter. Control passes from load through binning, lag choice and the
 * data's fit to the Simulator and the replicate loop, along one path for a single semivariogram
 * and another for several directions fitted jointly. Both fill the same Result, which summarize
 * turns into standard errors and percentiles. Unusable settings or data end in a thrown Failure,
 * while a replicate whose refit fails is only flagged and later left out.
 */
#include "bootstrap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "console/failure.h"
#include "console/format.h"
#include "console/parallel.h"
#include "fitcore/semivariogram.h"
#include "geometry/anisotropy.h"
#include "samples/directional.h"

namespace sv::bootgram {

namespace {
[[noreturn]] void refuse(const std::string& what) { throw Failure(what); }
}  // namespace

// Throws at the first setting that cannot be used. Range tests on real numbers are written as a
// negated condition, so that a NaN, for which every comparison is false, is refused as well.
void check_settings(const Settings& s) {
  if (!(std::isfinite(s.max_lag) && s.max_lag > 0.0f))
    refuse("--max-lag " + num(s.max_lag) + ": the maximum lag must be a positive number of km");
  if (s.bins < 1 || s.bins > samples::kMaxBins)
    refuse("--bins " + num(s.bins) + ": the number of bins must be from 1 to " + num(int32_t{samples::kMaxBins}));
  if (!(std::isfinite(s.fit_lag) && s.fit_lag > 0.0f))
    refuse("--fit-lag " + num(s.fit_lag) + ": the fit lag must be a positive number of km");
  // Lags past the last bin do not exist; cutting the fit lag back would
  // hide the slip.
  if (s.fit_lag > s.max_lag)
    refuse("--fit-lag " + num(s.fit_lag) + ": beyond the last bin, which ends at the maximum lag of " + num(s.max_lag) +
           " km");
  if (s.start_index < 1) refuse("--start-index " + num(s.start_index) + ": the start index counts from 1");
  if (const std::string why = model::outside_domain(s.model); !why.empty()) refuse("--model: " + why);
  // One replicate has no spread: its standard error would be NaN.
  if (s.replicates < 2) refuse("--replicates " + num(s.replicates) + ": at least 2 replicates are needed for a spread");
  // Without directions the tolerance, angle and ratio are left unchecked. The model is tested
  // again below with its angle and ratio, since the test above saw only the four isotropic
  // parameters.
  if (!s.directional()) return;
  for (double d : s.directions)
    if (!(d >= 0.0 && d < 180.0)) refuse("--directions " + num(d) + ": a direction lies in [0, 180) degrees");
  if (!(s.tolerance > 0.0 && s.tolerance <= 90.0))
    refuse("--tolerance " + num(s.tolerance) + ": the tolerance must be more than 0 and at most 90 degrees");
  if (const std::string why = model::outside_domain(start_of(s)); !why.empty()) refuse("--model: " + why);
}

// The order N2, H2, Ko, nu, angle, ratio is shared with codes_of and with the joint fit's results,
// so a change here must be made in all of them.
model::Values<double> start_of(const Settings& s) {
  return {s.model[0], s.model[1], s.model[2], s.model[3], s.angle, s.ratio};
}

model::Values<int32_t> codes_of(const Settings& s) {
  return {s.free[0], s.free[1], s.free[2], s.free[3], s.axis_free[0], s.axis_free[1]};
}

// The order of steps matters: samples without a depth go first, so that the count tested is the
// one fitted, and the line is removed before the values are binned.
Data load(const Settings& s) {
  Data d;
  samples::TableInfo info;
  d.samples = samples::read_samples(s.table, s.table_options, &info);
  d.value = info.value;
  d.read = d.samples.size();
  samples::Samples& t = d.samples;
  // A missing depth would pull the line towards depth -99.
  if (s.detrend) samples::drop_missing_depths(t);
  if (t.size() < 3)
    refuse(s.table + ": " + num(static_cast<int64_t>(t.size())) + " samples" + (s.detrend ? " with a depth" : "") +
           "; at least 3 are needed");
  // Taken before the line is removed, whereas stats below is taken after it; with detrending the
  // two describe different values.
  d.mean = samples::grain_stats(t.gs).sum;
  if (s.detrend) samples::remove_line(t.depth, t.gs);
  d.stats = samples::grain_stats(t.gs);
  return d;
}

// Takes the values apart from the positions, so that the data and each replicate pass through the
// same binning. With a maximum lag of 50 km and 25 bins, xbi is 2 km.
std::vector<samples::Entry> semivariogram(const samples::Samples& at, std::span<const float> gs, const Settings& s,
                                          int threads) {
  const float xbi = s.max_lag / static_cast<float>(s.bins);
  samples::PairOptions po;
  po.threads = threads;
  const samples::BinTotals bins = samples::bin_pairs(at.lat, at.lon, gs, xbi, s.bins, po);
  return samples::select_bins(bins, xbi);
}

namespace {
// Repacks the bins into the column layout that fitcore's functions take. Entry k of the list stays
// lag k + 1 there, because lags are counted from 1.
Semivariogram as_file(const std::vector<samples::Entry>& entries) {
  Semivariogram sv;
  sv.mcor = static_cast<int32_t>(entries.size());
  for (const samples::Entry& e : entries) {
    sv.xlag.push_back(e.x);
    sv.svar.push_back(e.y);
    sv.nbin.push_back(e.n);
  }
  return sv;
}
}  // namespace

// Settles which lags, both ends included and counted from 1, enter the data's fit. The replicates
// reuse this choice, so they are fitted over the same lags.
Lags choose_lags(const std::vector<samples::Entry>& entries, const Settings& s) {
  if (entries.empty())
    refuse(s.table + ": no distance bin up to " + num(s.max_lag) + " km holds 5 pairs; nothing to fit");
  Lags l;
  l.last = fitcore::find_mcmax(as_file(entries), s.fit_lag);
  if (l.last < 1) refuse("--fit-lag " + num(s.fit_lag) + ": below the first bin, at " + num(entries.front().x) + " km");
  if (s.start_index > l.last)
    refuse("--start-index " + num(s.start_index) + ": only " + num(l.last) + " lags lie within the fit lag of " +
           num(s.fit_lag) + " km");
  l.first = s.start_index;
  // As many lags as free parameters leave no misfit to judge the fit by:
  // it "converges" with standard errors of 0.
  int32_t nfree = 0;
  // Any code other than 0 counts as a free parameter.
  for (int32_t c : s.free) nfree += c != 0 ? 1 : 0;
  // Both ends count: first 3 and last 6 give 4 lags, which is too few for 4 free parameters, as
  // those need 5.
  const int32_t lags = l.last - l.first + 1;
  if (lags < nfree + 1)
    refuse(s.table + ": " + num(lags) + (lags == 1 ? " lag lies" : " lags lie") + " from --start-index " +
           num(s.start_index) + " to --fit-lag " + num(s.fit_lag) + " km; a fit of " + num(nfree) +
           " free parameters needs at least " + num(nfree + 1));
  return l;
}

fitcore::Selection select(const std::vector<samples::Entry>& entries, const Lags& lags) {
  return fitcore::select_lags(as_file(entries), lags.first, lags.last);
}

// Takes its starting point as an argument because the data's fit starts from the user's model and
// a replicate's from the data's fitted one. The codes must be in the state before normalise_codes
// works on it.
fitcore::DampedOutcome fit(const fitcore::Selection& sel, const Settings& s, const fitcore::Params& start) {
  fitcore::FitState st;
  st.mo = start;
  st.fp = s.free;
  fitcore::normalise_codes(st);
  st.covif = s.weights ? 1 : 0;
  return fitcore::damped_fit(st, sel, kMaxSteps);
}

// An isotropic fit has no axis, so the last two places hold angle 0 and ratio 1. Both are finite
// and so never make refit_failed report a failure.
Values values_of(const fitcore::Params& params) {
  return {params[0], params[1], params[2], params[3], model::characteristic_length(params), 0.0f, 1.0f};
}

// Finite parameters can still give a characteristic length that is not, so the test covers the
// derived value too. summarize relies on this: a replicate that passes holds no NaN to upset its
// sorting.
bool refit_failed(const fitcore::DampedOutcome& o) {
  if (o.refused() || fitcore::failed(o.stop)) return true;
  for (float v : values_of(o.fitted))
    if (!std::isfinite(v)) return true;
  return false;
}

Directional directional_semivariograms(const samples::Samples& at, std::span<const float> gs, const Settings& s,
                                       int threads) {
  const float xbi = s.max_lag / static_cast<float>(s.bins);
  samples::PairOptions po;
  po.threads = threads;
  const std::vector<samples::BinTotals> bins =
      samples::bin_pairs_directional(at.lat, at.lon, gs, xbi, s.bins, s.directions, s.tolerance, po);
  Directional out;
  for (const samples::BinTotals& b : bins) out.push_back(samples::select_bins(b, xbi));
  return out;
}

// Each direction must offer at least one usable lag, but the count against the free parameters is
// made over all directions together. Two directions with 4 lags each give 8, enough for 6 free
// parameters, though neither would do alone.
std::vector<fitcore::DirectionalData> choose_directional_lags(const Directional& entries, const Settings& s) {
  std::vector<fitcore::DirectionalData> data;
  int32_t total = 0;
  for (size_t d = 0; d < entries.size(); ++d) {
    const std::string where = s.table + ", direction " + num(s.directions[d]) + ": ";
    if (entries[d].empty())
      refuse(where + "no distance bin up to " + num(s.max_lag) + " km holds 5 pairs; nothing to fit");
    const Semivariogram file = as_file(entries[d]);
    const int32_t last = fitcore::find_mcmax(file, s.fit_lag);
    if (last < 1)
      refuse(where + "--fit-lag " + num(s.fit_lag) + " lies below the first bin, at " + num(entries[d].front().x) +
             " km");
    if (s.start_index > last)
      refuse(where + "--start-index " + num(s.start_index) + ": only " + num(last) +
             " lags lie within the fit lag of " + num(s.fit_lag) + " km");
    data.push_back(fitcore::directional_lags(file, s.directions[d], s.fit_lag, s.start_index));
    total += data.back().sel.n;
  }
  int32_t nfree = 0;
  for (int32_t c : codes_of(s)) nfree += c != 0 ? 1 : 0;
  if (total < nfree + 1)
    refuse(s.table + ": " + num(total) + (total == 1 ? " lag lies" : " lags lie") + " from --start-index " +
           num(s.start_index) + " to --fit-lag " + num(s.fit_lag) + " km in all directions; a fit of " + num(nfree) +
           " free parameters needs at least " + num(nfree + 1));
  return data;
}

// Fits one model to all directions at once. Only whether a code is 0 matters here, as each is
// reduced to a free or held flag.
fitcore::DirectionalOutcome fit_jointly(std::span<const fitcore::DirectionalData> data, const Settings& s,
                                        const model::Values<double>& start) {
  fitcore::DirectionalSetup setup;
  setup.start = start;
  const auto codes = codes_of(s);
  for (int j = 0; j < model::kAnisotropicCount; ++j) setup.free[j] = codes[j] != 0;
  setup.weights = s.weights;
  setup.steps = kMaxSteps;
  return fitcore::directional_fit(data, setup);
}

Values values_of(const fitcore::DirectionalOutcome& o) {
  const model::Values<float>& f = o.fitted;
  return {f[0], f[1], f[2], f[3], o.lo.value, f[model::kAngle], f[model::kRatio]};
}

bool refit_failed(const fitcore::DirectionalOutcome& o) {
  if (o.refused() || fitcore::failed(o.stop)) return true;
  for (float v : values_of(o))
    if (!std::isfinite(v)) return true;
  return false;
}

// An axis at a and at a + 180 degrees is the same, so the angle is moved by whole half turns into
// the range from centre - 90 up to, but not including, centre + 90. With centre 5, an angle of 178
// gives k = floor(263 / 180) = 1 and becomes -2, close to the centre instead of 173 degrees away.
float unwrap_angle(float a, float centre) {
  const double k = std::floor((static_cast<double>(a) - centre + 90.0) / 180.0);
  return static_cast<float>(a - 180.0 * k);
}

namespace {

// The replicates' loop: `replicate` draws replicate i's field from its own
// stream, bins and refits it, and fills its values, failure and
// semivariances.
void run_replicates(const Settings& s, const RunOptions& opt, int threads, Result& r,
                    const std::function<void(int32_t, Stream&)>& replicate) {
  const int32_t R = s.replicates;
  // All three vectors get their full length before the threads start, so replicate i writes only
  // to its own slot and nothing is moved while others write.
  r.values.assign(R, Values{});
  r.failed.assign(R, 0);
  r.svar.assign(R, {});
  ParallelOptions po;
  po.threads = threads;
  if (opt.progress)
    po.progress = [&](uint64_t done, uint64_t total) {
      opt.progress(static_cast<int32_t>(done), static_cast<int32_t>(total));
    };
  parallel_for(R, po, [&](int64_t index, int) {
    const int32_t i = static_cast<int32_t>(index);
    // Made from the seed and the replicate's number alone, so the draws do not depend on which
    // thread takes the replicate or when.
    Stream rs(s.seed, static_cast<uint64_t>(i));
    replicate(i, rs);
  });
}

// The counterpart of the isotropic path in run: the data's fit must succeed and give a model that
// fields can be drawn from before any replicate starts.
void run_directional(const Settings& s, const RunOptions& opt, int threads, Result& r) {
  const samples::Samples& at = r.data.samples;
  r.directional = true;
  r.directional_entries = directional_semivariograms(at, at.gs, s, threads);
  r.directional_data = choose_directional_lags(r.directional_entries, s);
  r.directional_fit = fit_jointly(r.directional_data, s, start_of(s));
  const fitcore::DirectionalOutcome& f = r.directional_fit;
  if (refit_failed(f)) {
    const model::Values<double> a = start_of(s);
    std::string from;
    for (int j = 0; j < model::kAnisotropicCount; ++j) from += (j ? ", " : "") + num(static_cast<float>(a[j]));
    refuse(s.table + ": the fit of the data's directional semivariograms failed (from N2, H2, Ko, nu, angle, ratio = " +
           from + ")" + (fitcore::failed(f.stop) ? ": " + fitcore::reason(f.stop) : "") +
           (f.refused() ? ": " + f.refusal : "") + "; try other starting values");
  }
  r.fitted = values_of(f);
  const auto& p = f.fitted;
  // A fit can converge and still end outside the range in which the model is a covariance. N2 is
  // left out of the test because a negative one is raised to 0 for the field below.
  if (!(p[1] >= 0.0f && p[2] > 0.0f && p[3] > 0.0f && p[3] < 1.0f && p[5] > 0.0f && p[5] <= 1.0f))
    refuse(s.table + ": the fitted model (H2 = " + num(p[1]) + ", Ko = " + num(p[2]) + ", nu = " + num(p[3]) +
           ", ratio = " + num(p[5]) + ") is no covariance to draw fields from");
  r.field = {{std::max(0.0, static_cast<double>(p[0])), p[1], p[2], p[3], p[model::kAngle], p[model::kRatio]},
             r.data.mean};
  r.method = method_for(at.size());
  // Built once and shared by all replicates; each brings its own stream and its own output vector.
  const Simulator sim(at.lat, at.lon, r.field, r.method, threads);
  r.nugget = sim.nugget();
  size_t entries = 0;
  for (const auto& e : r.directional_entries) entries += e.size();
  run_replicates(s, opt, threads, r, [&](int32_t i, Stream& rs) {
    std::vector<float> gs;
    sim.draw(rs, gs);
    // The data lost their line on depth before binning, so each replicate loses its own fitted
    // line too, and the effect of detrending on the estimates is part of the spread.
    if (s.detrend) samples::remove_line(at.depth, gs);
    // One thread here, because the replicates themselves are already spread over the threads.
    const Directional e = directional_semivariograms(at, gs, s, 1);
    // Holds the directions one after another in the order of the settings; the sizes in
    // directional_entries tell where each begins.
    std::vector<float>& y = r.svar[i];
    y.reserve(entries);
    for (size_t d = 0; d < e.size(); ++d) {
      // The pair counts depend on the positions alone.
      if (e[d].size() != r.directional_entries[d].size())
        throw Failure("internal: a replicate's bins differ from the data's");
      for (const samples::Entry& x : e[d]) y.push_back(x.y);
    }
    std::vector<fitcore::DirectionalData> data;
    for (size_t d = 0; d < e.size(); ++d)
      data.push_back(fitcore::directional_lags(as_file(e[d]), s.directions[d], s.fit_lag, s.start_index));
    // Starts from the data's fitted parameters, before any raising of N2 to 0, not from the user's
    // model.
    const fitcore::DirectionalOutcome o = fit_jointly(data, s, f.params);
    r.failed[i] = refit_failed(o);
    r.values[i] = values_of(o);
  });
}

}  // namespace

Result run(const Settings& s, const RunOptions& opt) {
  Result r;
  r.data = load(s);
  const samples::Samples& at = r.data.samples;
  // A thread count of zero or less becomes one.
  const int threads = std::max(1, opt.threads);
  if (s.directional()) {
    run_directional(s, opt, threads, r);
    return r;
  }
  r.entries = semivariogram(at, at.gs, s, threads);
  r.lags = choose_lags(r.entries, s);
  r.fit = fit(select(r.entries, r.lags), s, s.model);
  if (refit_failed(r.fit))
    refuse(s.table + ": the fit of the data's semivariogram failed (from N2, H2, Ko, nu = " + num(s.model[0]) + ", " +
           num(s.model[1]) + ", " + num(s.model[2]) + ", " + num(s.model[3]) + ")" +
           (fitcore::failed(r.fit.stop) ? ": " + fitcore::reason(r.fit.stop) : "") + "; try other starting values");
  r.fitted = values_of(r.fit.fitted);
  const fitcore::Params& fitted = r.fit.fitted;
  if (!(fitted[1] >= 0.0f && fitted[2] > 0.0f && fitted[3] > 0.0f && fitted[3] < 1.0f))
    refuse(s.table + ": the fitted model (H2 = " + num(fitted[1]) + ", Ko = " + num(fitted[2]) +
           ", nu = " + num(fitted[3]) + ") is no covariance to draw fields from");
  // A negative noise variance cannot be drawn; the fields get none.
  r.field = {{std::max(0.0, static_cast<double>(fitted[0])), fitted[1], fitted[2], fitted[3]}, r.data.mean};
  r.method = method_for(at.size());
  const Simulator sim(at.lat, at.lon, r.field, r.method, threads);
  r.nugget = sim.nugget();

  run_replicates(s, opt, threads, r, [&](int32_t i, Stream& rs) {
    std::vector<float> gs;
    sim.draw(rs, gs);
    if (s.detrend) samples::remove_line(at.depth, gs);
    const std::vector<samples::Entry> e = semivariogram(at, gs, s, 1);
    // The pair counts depend on the positions alone, so a replicate has
    // the data's bins.
    if (e.size() != r.entries.size()) throw Failure("internal: a replicate's bins differ from the data's");
    std::vector<float>& y = r.svar[i];
    y.resize(e.size());
    for (size_t k = 0; k < e.size(); ++k) y[k] = e[k].y;
    // The data's lag numbers fit this replicate only because its bins were just found to be as
    // many as the data's.
    const fitcore::DampedOutcome o = fit(select(e, r.lags), s, fitted);
    r.failed[i] = refit_failed(o);
    r.values[i] = values_of(o.fitted);
  });
  return r;
}

// Expects ascending values and a level from 0 to 100, and interpolates between the two nearest
// ranks. For 1, 2, 3, 4, 5 at level 97.5, h = 4 * 0.975 = 3.9, so the result lies 0.9 of the way
// from 4 to 5, at 4.9. At level 100 hi is held at the last value.
float percentile(std::span<const float> sorted, double level) {
  const size_t n = sorted.size();
  if (n == 0) return std::numeric_limits<float>::quiet_NaN();
  const double h = (static_cast<double>(n) - 1.0) * level / 100.0;
  const size_t lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, n - 1);
  const double f = h - static_cast<double>(lo);
  return static_cast<float>(sorted[lo] + f * (static_cast<double>(sorted[hi]) - sorted[lo]));
}

// The free codes must be those the run was made with, since they decide which quantities count as
// held. Without directions, the places for angle and ratio keep their default values.
std::array<Spread, kAnisotropicQuantities> summarize(const Result& r, const model::IsotropicValues<int32_t>& free,
                                                     const std::array<int32_t, 2>& axis_free) {
  std::array<Spread, kAnisotropicQuantities> out{};
  int32_t failed = 0;
  for (char f : r.failed) failed += f ? 1 : 0;
  const int count = r.directional ? kAnisotropicQuantities : kQuantities;
  for (int q = 0; q < count; ++q) {
    Spread& sp = out[q];
    sp.fit = r.fitted[q];
    // A refit fails as a whole, so every quantity reports the same number.
    sp.failed = failed;
    // lo moves with Ko and nu; a ratio held at 1 leaves no axis to turn.
    if (q < 4)
      sp.fixed = free[q] == 0;
    else if (q == kLo)
      sp.fixed = free[2] == 0 && free[3] == 0;
    else if (q == kAngleQ)
      sp.fixed = axis_free[0] == 0 || (axis_free[1] == 0 && r.fitted[kRatioQ] == 1.0f);
    else
      sp.fixed = axis_free[1] == 0;
    // A held quantity is the same in every replicate, so all its percentiles are the fitted value.
    if (sp.fixed) {
      sp.p.fill(sp.fit);
      continue;
    }
    std::vector<float> v;
    // Angles are unwrapped around the fitted one before sorting and averaging; otherwise 178 and 2
    // degrees, only 4 apart as axes, would average to 90.
    for (size_t i = 0; i < r.values.size(); ++i)
      if (!r.failed[i]) v.push_back(q == kAngleQ ? unwrap_angle(r.values[i][q], sp.fit) : r.values[i][q]);
    std::sort(v.begin(), v.end());
    double mean = 0.0;
    for (float x : v) mean += x;
    // If every replicate failed, this is 0 / 0 and gives NaN, and the standard error and
    // percentiles below come out as NaN too.
    mean /= static_cast<double>(v.size());
    double ss = 0.0;
    for (float x : v) ss += (x - mean) * (x - mean);
    // The divisor is one less than the number of successful refits, so a single one gives NaN
    // rather than a spread of 0.
    sp.se = v.size() > 1 ? static_cast<float>(std::sqrt(ss / static_cast<double>(v.size() - 1)))
                         : std::numeric_limits<float>::quiet_NaN();
    for (size_t k = 0; k < kLevels.size(); ++k) sp.p[k] = percentile(v, kLevels[k]);
  }
  return out;
}

}  // namespace sv::bootgram
