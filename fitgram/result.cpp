#include "result.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "console/format.h"
#include "console/outfile.h"

namespace sv::fitgram {

namespace {

// The double nearest to the float's shortest decimal text, so that the JSON
// shows the digits of the printed report; JSON has no NaN or infinity, so
// those become null.
nlohmann::ordered_json real(float v) {
  if (!std::isfinite(v)) return nullptr;
  const std::string text = num(v);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

nlohmann::ordered_json pair(float value, float error) {
  nlohmann::ordered_json p;
  p["value"] = real(value);
  p["error"] = real(error);
  return p;
}

}  // namespace

std::string result_json(const FitRecord& r) {
  // Keys in the order of the report, not sorted.
  nlohmann::ordered_json j;
  j["N2"] = pair(r.params[0], r.last.vms[0]);
  j["H2"] = pair(r.params[1], r.last.vms[1]);
  j["Ko"] = pair(r.params[2], r.last.vms[2]);
  j["nu"] = pair(r.params[3], r.last.vms[3]);
  j["lo"] = pair(r.last.xl0, r.last.vxl0);
  j["misfit"] = real(r.last.dvar);
  j["mean_pairs"] = real(r.last.avenbin);
  j["steps"] = r.steps;
  j["converged"] = r.converged;
  j["stopped"] = r.stopped;
  j["damped"] = r.damped;
  j["weights"] = r.weights;
  j["max_lag"] = real(r.max_lag);
  j["start_index"] = r.start_index;
  j["lags"] = r.lags;
  return j.dump(2) + "\n";
}

void write_result(const std::string& path, const FitRecord& r) {
  OutputFile f(path);
  f.out() << result_json(r);
  f.commit();
}

}  // namespace sv::fitgram
