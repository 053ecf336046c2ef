/*
 * Presents a finished fit twice, as text on a stream and as a JSON file. Both take the four
 * isotropic parameters and the length scale from reported(), and the reason for stopping from
 * stopped_text(), so the two agree. The angle and ratio are narrowed to single precision
 * separately, and only with --anisotropic. write_result opens the file named in the settings
 * without testing for an empty name, so it is meant for runs that gave one.
 */
#include "mlfit/report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "console/failure.h"
#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "model/fit_json.h"
#include "model/length.h"

namespace sv::mlfit {

namespace {

// The fit in single precision, as it is reported.
struct Reported {
  model::IsotropicValues<float> values{}, errors{};
  model::LengthScale lo;
};
Reported reported(const FitResult& r) {
  Reported p;
  for (int j = 0; j < model::kCount; ++j) {
    p.values[j] = static_cast<float>(r.theta[j]);
    p.errors[j] = static_cast<float>(r.error[j]);
  }
  // Worked out from the narrowed values and errors, not from the doubles, so that the length scale
  // follows from the same numbers that are reported beside it.
  p.lo = model::length_scale(p.values, p.errors);
  return p;
}

}  // namespace

std::string stopped_text(const FitResult& r) {
  std::string why = fitcore::reason(r.stop, "iterations");
  if (r.stop != fitcore::Stop::kAtBound) return why;
  // Which parameters: a bound reached is a finding about them.
  std::string names;
  // All six are scanned, so the angle and ratio can be named too. Two flagged parameters a and b
  // add " (a, b)" to the reason; with none flagged the reason stands alone, without empty
  // brackets.
  for (int j = 0; j < model::kAnisotropicCount; ++j)
    if (r.on_bound[j]) names += (names.empty() ? "" : ", ") + std::string(model::name(j));
  return names.empty() ? why : why + " (" + names + ")";
}

void print_report(const Settings& s, const RunFacts& facts, const FitResult& r, std::ostream& out) {
  const size_t n = facts.samples;
  const size_t dropped = facts.dropped;
  const int nb = facts.neighbours;
  const Params& start = facts.start;
  out << "mlfit: " << n << " samples of " << quoted_name(s.table) << '\n';
  if (s.detrend)
    out << free_line("mean: a + b*depth,", static_cast<int64_t>(dropped), "records without a depth left out") << '\n';
  else
    out << "mean: constant\n";
  // The neighbour count appears only for Vecchia's approximation; write_result likewise stores
  // null for it under --exact.
  if (s.exact)
    out << (s.anisotropic ? "likelihood: exact, anisotropic\n" : "likelihood: exact\n");
  else if (s.anisotropic)
    out << free_line("likelihood: Vecchia,", nb, "neighbours, maxmin order, both in the metric of the estimate")
        << '\n';
  else
    out << free_line("likelihood: Vecchia,", nb, "neighbours, maxmin order") << '\n';
  if (s.anisotropic)
    out << free_line("start:", static_cast<float>(start[0]), static_cast<float>(start[1]), static_cast<float>(start[2]),
                     static_cast<float>(start[3]), static_cast<float>(start[4]), static_cast<float>(start[5]))
        << '\n';
  else
    out << free_line("start:", static_cast<float>(start[0]), static_cast<float>(start[1]), static_cast<float>(start[2]),
                     static_cast<float>(start[3]))
        << '\n';
  for (const Rechoice& c : r.rechosen)
    out << free_line("neighbours chosen again at iteration", c.iteration, "for angle", static_cast<float>(c.angle),
                     "ratio", static_cast<float>(c.ratio))
        << '\n';
  const Reported p = reported(r);
  // Held is tested first, so a held parameter never shows an error, whatever the fit stored for
  // it. A free one whose error is infinite or NaN is printed as undetermined.
  const auto put = [&](int j, bool free, float value, float error) {
    if (!free)
      out << free_line(std::string(model::name(j)) + " =", value, "held") << '\n';
    else if (!std::isfinite(error))
      out << free_line(std::string(model::name(j)) + " =", value, "+- undetermined") << '\n';
    else
      out << free_line(std::string(model::name(j)) + " =", value, "+-", error) << '\n';
  };
  for (int j = 0; j < model::kCount; ++j) put(j, s.free[j], p.values[j], p.errors[j]);
  if (s.anisotropic) {
    // The free flags of these two are in free_axes, apart from the four in free, and their values
    // come straight from the fit because Reported has no place for them.
    put(model::kAngle, s.free_axes[0], static_cast<float>(r.theta[model::kAngle]),
        static_cast<float>(r.error[model::kAngle]));
    put(model::kRatio, s.free_axes[1], static_cast<float>(r.theta[model::kRatio]),
        static_cast<float>(r.error[model::kRatio]));
  }
  // The length scale is derived and has no free flag of its own, so there is no held case here.
  if (std::isfinite(p.lo.error))
    out << free_line(std::string(model::kLengthName) + " =", p.lo.value, "+-", p.lo.error) << '\n';
  else
    out << free_line(std::string(model::kLengthName) + " =", p.lo.value, "+- undetermined") << '\n';
  if (r.angle_undetermined)
    out << "angle undetermined: the ratio lies within 2 standard errors of 1 (the others' errors hold the angle)\n";
  // Passed on without the cast to float that the parameters get.
  out << free_line("log-likelihood:", r.at.loglik) << '\n';
  out << free_line("iterations:", r.iterations) << '\n';
  out << "stopped: " << stopped_text(r) << '\n';
}

void write_result(const Settings& s, const RunFacts& facts, const FitResult& r) {
  const size_t n = facts.samples;
  const int nb = facts.neighbours;
  const Reported p = reported(r);
  // The ordered variant keeps keys as inserted, so the order of the statements below is the order
  // in the file.
  nlohmann::ordered_json j;
  model::put_fit(j, p.values, p.errors, p.lo);
  if (s.anisotropic) {
    // A held axis has error 0, as a held parameter of the four.
    model::put_anisotropy(j, static_cast<float>(r.theta[model::kAngle]),
                          s.free_axes[0] ? static_cast<float>(r.error[model::kAngle]) : 0.0f,
                          static_cast<float>(r.theta[model::kRatio]),
                          s.free_axes[1] ? static_cast<float>(r.error[model::kRatio]) : 0.0f);
    j["angle_undetermined"] = r.angle_undetermined;
    // Counts the entries that print_report lists as chosen again, so 0 means the first choice was
    // kept. With --exact there are no neighbours to choose, hence null.
    j["neighbour_choices"] =
        s.exact ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(static_cast<int>(r.rechosen.size()));
  }
  j["loglik"] = json_number(r.at.loglik);
  j["neighbours"] = s.exact ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(nb);
  j["n"] = n;
  j["exact"] = s.exact;
  j["detrend"] = s.detrend;
  j["iterations"] = r.iterations;
  j["stopped"] = stopped_text(r);
  // These two keys are absent when no table option was given, so a reader of the file must not
  // count on them.
  if (s.table_options.given()) {
    j["value"] = facts.value;
    j["transform"] = samples::transform_name(s.table_options.transform);
  }
  OutputFile f(s.result);
  f.out() << j.dump(2) << '\n';
  // Comes last so that it is reached only after the text has been written; dump throws on a string
  // that is not valid UTF-8, and the commit is then skipped.
  f.commit();
}

}  // namespace sv::mlfit
