#include "options.h"

#include <cmath>
#include <vector>

#include "console/failure.h"
#include "console/freeformat.h"

namespace sv::fitgram {

namespace {

// Why starting values lie outside the model's domain, "" when they do not
// (or when they are no four numbers, which parse_options reports). Outside
// it the plain steps run on NaN and infinity to the end without a word of
// failure.
std::string start_outside(const std::string& text) {
  static const char* const names[4] = {"N2", "H2", "Ko", "nu"};
  std::vector<float> v;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    float x;
    if (!parse_value(text.substr(pos, end - pos), x)) return "";
    v.push_back(x);
    pos = end + 1;
  }
  if (v.size() != 4) return "";
  const std::string what = quote(text) + ": ";
  for (int j = 0; j < 4; ++j)
    if (!std::isfinite(v[j])) return what + names[j] + " is not a finite number";
  if (v[0] < 0.0f) return what + "N2 must not be negative";
  if (!(v[1] > 0.0f)) return what + "H2 must be positive";
  if (!(v[2] > 0.0f)) return what + "Ko must be positive";
  if (!(v[3] > 0.0f && v[3] < 1.0f)) return what + "nu must lie inside (0, 1)";
  return "";
}

}  // namespace

void add_options(CLI::App& app, OptionText& t) {
  app.add_option("SVFILE", t.file, "semivariogram file; answers \"enter semi-variogram file name\"");
  app.add_option("--max-lag", t.max_lag, "answers \"maximum lag, km\" (> 0)")->type_name("KM");
  app.add_option("--start-index", t.start_index,
                 "answers \"input start lag index (index 1 = 0 lag):\" (1 to the last lag within the maximum lag)")
      ->type_name("I");
  app.add_option("--start", t.start,
                 "answers \"input starting parameters: N2,H2,Ko,nu\" (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1)")
      ->type_name("N2,H2,Ko,nu")
      ->check(CLI::Validator([](std::string& text) { return start_outside(text); }, "", ""));
  app.add_option("--free", t.codes,
                 "answers \"enter free parameter codes for each parameter\" (0 = fixed, free otherwise); "
                 "with --start the fit runs without questions")
      ->type_name("C,C,C,C");
  auto* w = app.add_flag("--weights", t.weights, "answers \"include covariance?\" with yes: pair-count weights");
  auto* nw = app.add_flag("--no-weights", t.no_weights, "answers \"include covariance?\" with no: unit weights");
  w->excludes(nw);
  app.add_option("--steps", t.steps, "answers \"input number of inversions\" (at least 1; 20 with --start and --free)")
      ->type_name("N");
  app.add_flag("--damped", t.damped,
               "damped (Levenberg-Marquardt) steps that only ever lower the weighted misfit and keep "
               "N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1; they stop once the fit has converged");
  auto* pl = app.add_flag("--plot", t.plot, "answers \"plot inversion results?\" with yes");
  auto* npl = app.add_flag("--no-plot", t.no_plot, "answers \"plot inversion results?\" with no");
  pl->excludes(npl);
  app.add_option("--result", t.result, "writes the last report as JSON to FILE after the last step")
      ->type_name("FILE");
}

namespace {

// Comma-separated values of one option, read as the dialogue reads numbers.
template <class T> std::vector<T> values(const std::string& option, const std::string& text, size_t count) {
  std::vector<T> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string tok = text.substr(pos, end - pos);
    T v{};
    if (!parse_value(tok, v)) throw Failure(option + " " + quote(text) + ": " + quote(tok) + " is not " + type_word<T>());
    out.push_back(v);
    pos = end + 1;
  }
  if (out.size() != count)
    throw Failure(option + " " + quote(text) + ": needs " + std::to_string(count) + " values separated by commas");
  return out;
}

}  // namespace

Options parse_options(const OptionText& t) {
  Options o;
  o.file = t.file;
  if (!t.max_lag.empty()) {
    float v = values<float>("--max-lag", t.max_lag, 1)[0];
    if (!(v > 0.0f) || !std::isfinite(v)) throw Failure("--max-lag " + quote(t.max_lag) + ": must be a positive distance in km");
    o.max_lag = v;
  }
  if (!t.start_index.empty()) o.start_index = values<int32_t>("--start-index", t.start_index, 1)[0];
  if (!t.start.empty()) {
    // Its domain was checked with the parse (start_outside).
    std::vector<float> v = values<float>("--start", t.start, 4);
    o.start = Params{v[0], v[1], v[2], v[3]};
  }
  if (!t.codes.empty()) {
    std::vector<int32_t> v = values<int32_t>("--free", t.codes, 4);
    o.codes = std::array<int32_t, 4>{v[0], v[1], v[2], v[3]};
  }
  if (t.weights) o.weights = true;
  if (t.no_weights) o.weights = false;
  if (!t.steps.empty()) {
    int32_t v = values<int32_t>("--steps", t.steps, 1)[0];
    if (v < 1) throw Failure("--steps " + quote(t.steps) + ": must be at least 1");
    o.steps = v;
  }
  o.damped = t.damped;
  if (t.plot) o.plot = true;
  if (t.no_plot) o.plot = false;
  o.result = t.result;
  return o;
}

}  // namespace sv::fitgram
