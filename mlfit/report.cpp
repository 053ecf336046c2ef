/*
 * Turns a finished fit into the printed report and the JSON result. Both functions pass the fit
 * through reported, so they show the same single-precision parameters, errors and length scale,
 * while the log-likelihood stays in double. RunFacts supplies the sample counts, the neighbours
 * used and the start.
 */
#include "mlfit/report.h"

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
  std::array<float, model::kCount> values{}, errors{};
  model::LengthScale lo;
};
Reported reported(const FitResult& r) {
  Reported p;
  for (int j = 0; j < model::kCount; ++j) {
    p.values[j] = static_cast<float>(r.theta[j]);
    p.errors[j] = static_cast<float>(r.error[j]);
  }
  // Derived from the narrowed values, so lo agrees with the parameters as reported; it must follow
  // the loop that fills them.
  p.lo = model::length_scale(p.values, p.errors);
  return p;
}

}  // namespace

void print_report(const Settings& s, const RunFacts& facts, const FitResult& r, std::ostream& out) {
  const size_t n = facts.samples;
  const size_t dropped = facts.dropped;
  const int nb = facts.neighbours;
  const Theta& start = facts.start;
  out << "mlfit: " << n << " samples of " << quoted_name(s.table) << '\n';
  if (s.detrend)
    out << free_line("mean: a + b*depth,", static_cast<int64_t>(dropped), "records without a depth left out") << '\n';
  else
    out << "mean: constant\n";
  if (s.exact)
    out << "likelihood: exact\n";
  else
    out << free_line("likelihood: Vecchia,", nb, "neighbours, maxmin order") << '\n';
  out << free_line("start:", static_cast<float>(start[0]), static_cast<float>(start[1]), static_cast<float>(start[2]),
                   static_cast<float>(start[3]))
      << '\n';
  const Reported p = reported(r);
  for (int j = 0; j < model::kCount; ++j) {
    // A held parameter is printed without an error, as it was not estimated.
    if (s.free[j])
      out << free_line(std::string(model::name(j)) + " =", p.values[j], "+-", p.errors[j]) << '\n';
    else
      out << free_line(std::string(model::name(j)) + " =", p.values[j], "held") << '\n';
  }
  out << free_line(std::string(model::kLengthName) + " =", p.lo.value, "+-", p.lo.error) << '\n';
  out << free_line("log-likelihood:", r.at.loglik) << '\n';
  out << free_line("iterations:", r.iterations) << '\n';
  out << "stopped: " << fitcore::reason(r.stop, "iterations") << '\n';
}

// Opens s.result as it stands, so it is to be called only when --result was given.
void write_result(const Settings& s, const RunFacts& facts, const FitResult& r) {
  const size_t n = facts.samples;
  const int nb = facts.neighbours;
  const Reported p = reported(r);
  // ordered_json keeps insertion order, so the order of the statements below is the order of the
  // keys in the file.
  nlohmann::ordered_json j;
  model::put_fit(j, p.values, p.errors, p.lo);
  j["loglik"] = json_number(r.at.loglik);
  // Null marks the exact likelihood, which has no conditioning sets.
  j["neighbours"] = s.exact ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(nb);
  j["n"] = n;
  j["exact"] = s.exact;
  j["detrend"] = s.detrend;
  j["iterations"] = r.iterations;
  j["stopped"] = fitcore::reason(r.stop, "iterations");
  OutputFile f(s.result);
  f.out() << j.dump(2) << '\n';
  f.commit();
}

}  // namespace sv::mlfit
