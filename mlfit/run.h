// mlfit's run: the table read, the start chosen, the fit, then the report.
#pragma once
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "geometry/anisotropy.h"
#include "mlfit/fit.h"
#include "mlfit/options.h"
#include "samples/plain_table.h"

namespace sv::mlfit {

// Reads the table, fits, prints the report on out and writes the result
// file. A Failure for unusable input.
void run(const Settings& s, std::ostream& out);

// The data that the likelihood takes from a sample table (read with the
// table options), with the numbers of records left out for want of a depth
// (with detrend) and of a grain size (-99 in a culled table read without
// options); a Failure when fewer than 3 records remain, all lie at one
// position, the values do not vary, or (with detrend) lie on a line in depth.
Data load(const std::string& table, bool detrend, size_t* dropped = nullptr, size_t* no_gs = nullptr,
          const samples::TableOptions& options = {}, samples::TableInfo* info = nullptr);

// The start without --start: N2 a tenth and H2 nine tenths of the variance
// about the least-squares mean, Ko = 10 / extent, nu = 0.5 (run() then
// chooses Ko by the likelihood among 1, 3.16, 10, ..., 10^4 / extent).
Theta default_start(const Data& d, double extent_km);

// The start run() takes without --start: default_start with Ko the best by
// the likelihood.
Theta searched_start(const Likelihood& lik, const Data& d, int threads);

// With more samples than this, run()'s searches for the start (searched_start,
// axes_search) take the likelihood of the first kStartSamples of Vecchia's
// order: their nine or fifteen evaluations then cost no more than at this
// size, and the fit on all samples starts from what they chose.
inline constexpr size_t kStartSamples = 50000;

// With --anisotropic: the isotropic start above, then the angle at the peak
// of the sinusoid in twice the angle through the likelihood at 0, 60 and 120
// degrees (ratio 0.6), and the ratio the best of 1, 0.6 and 0.35 at that
// angle (the parabola's peak in log ratio when 0.6 is best); Ko times
// sqrt(ratio) throughout, the area of the correlation ellipse kept (unless
// Ko is held). Six evaluations without derivatives.
Params axes_search(const Likelihood& lik, const Theta& start, int threads, bool hold_ko = false);

// How far the metric b distorts a: the largest over the smallest ratio of
// the lengths of one offset in b and in a, over every direction, less 1
// (0 for metrics that differ only in scale, which choose the same order
// and neighbours).
double metric_shift(const geometry::AnisotropicMetric& a, const geometry::AnisotropicMetric& b);

// The neighbours are chosen again when the estimate's metric distorts the
// one they were chosen in by more than this.
inline constexpr double kRechoiceShift = 0.05;
// The fit's rechoose for lik: chooses the order and the sets again in the
// estimate's metric when it has moved by more than kRechoiceShift.
std::function<bool(const Params&, bool)> follow_metric(VecchiaLikelihood& lik, int threads);

}  // namespace sv::mlfit
