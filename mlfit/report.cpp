#include "mlfit/report.h"

#include <nlohmann/json.hpp>

#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "fitcore/inversion.h"

namespace sv::mlfit {

namespace {

const char* const kName[4] = {"N2", "H2", "Ko", "nu"};

// lo and its error from the fitted parameters, in the fit core's single
// precision.
fitcore::StepResult length_of(const FitResult& r) {
  fitcore::Params params{static_cast<float>(r.theta[0]), static_cast<float>(r.theta[1]), static_cast<float>(r.theta[2]),
                         static_cast<float>(r.theta[3])};
  fitcore::StepResult sr;
  for (int j = 0; j < 4; ++j) sr.vms[j] = static_cast<float>(r.error[j]);
  fitcore::length_scale(params, sr);
  return sr;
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
  for (int j = 0; j < 4; ++j) {
    const float v = static_cast<float>(r.theta[j]);
    if (s.free[j])
      out << free_line(std::string(kName[j]) + " =", v, "+-", static_cast<float>(r.error[j])) << '\n';
    else
      out << free_line(std::string(kName[j]) + " =", v, "held") << '\n';
  }
  const fitcore::StepResult sr = length_of(r);
  out << free_line("lo =", sr.xl0, "+-", sr.vxl0) << '\n';
  out << free_line("log-likelihood:", r.at.loglik) << '\n';
  out << free_line("iterations:", r.iterations) << '\n';
  out << "stopped: " << fitcore::reason(r.stop, "iterations") << '\n';
}

void write_result(const Settings& s, const RunFacts& facts, const FitResult& r) {
  const size_t n = facts.samples;
  const int nb = facts.neighbours;
  const fitcore::StepResult sr = length_of(r);
  nlohmann::ordered_json j;
  for (int k = 0; k < 4; ++k)
    j[kName[k]] = json_value_error(static_cast<float>(r.theta[k]), static_cast<float>(r.error[k]));
  j["lo"] = json_value_error(sr.xl0, sr.vxl0);
  j["loglik"] = json_number(r.at.loglik);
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
