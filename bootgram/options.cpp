#include "options.h"

#include <filesystem>
#include <vector>

#include "console/cli.h"
#include "console/failure.h"
#include "console/freeformat.h"

namespace sv::bootgram {

namespace {

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t c = text.find(',', start);
    parts.push_back(text.substr(start, c == std::string::npos ? std::string::npos : c - start));
    if (c == std::string::npos) return parts;
    start = c + 1;
  }
}

// n comma-separated values of type T, or the reason they are not.
template <class T> std::string parse_list(const std::string& text, size_t n, std::vector<T>* out) {
  const std::vector<std::string> parts = split_commas(text);
  if (parts.size() != n) return "wants " + std::to_string(n) + " comma-separated values, got " + quote(text);
  for (const std::string& p : parts) {
    T v;
    if (!parse_value(p, v)) return quote(p) + " is not " + type_word<T>();
    if (out) out->push_back(v);
  }
  return "";
}

template <class T> CLI::Validator list_of(size_t n) {
  return CLI::Validator([n](std::string& text) { return parse_list<T>(text, n, nullptr); }, "", "");
}

}  // namespace

void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  // A repeated option takes its last value, as scripts that append to a
  // base command line expect.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  app.add_option("--max-lag", cl.max_lag, "maximum lag of the semivariogram, km")
      ->required()->check(list_of<float>(1))->type_name("KM");
  app.add_option("--bins", s.bins, "number of distance bins (1 to 500)")->required()->type_name("N");
  app.add_flag("--detrend", s.detrend,
               "remove the least-squares line of grain size against depth first (records without a depth "
               "left out)");
  app.add_option("--fit-lag", cl.fit_lag, "the last lag fitted, km")
      ->required()->check(list_of<float>(1))->type_name("KM");
  app.add_option("--start-index", s.start_index, "the first lag fitted (1 = the first bin written)")
      ->type_name("I")->capture_default_str();
  app.add_option("--model", cl.model, "starting parameters")
      ->required()->check(list_of<float>(4))->type_name("N2,H2,Ko,nu");
  app.add_option("--free", cl.free, "free-parameter codes, 0 = held, free otherwise")
      ->required()->check(list_of<int32_t>(4))->type_name("C,C,C,C");
  app.add_flag("--weights", s.weights, "weight each lag by its pair count (as fitgram's \"include covariance\")");
  app.add_option("--replicates", s.replicates, "number of simulated data sets")->type_name("R")->capture_default_str();
  app.add_option("--seed", s.seed, "seed of the simulations")->capture_default_str();
  app.add_option("--json", cl.json, "also write the results as JSON to this file")->type_name("FILE");
  app.add_flag("--page", cl.page, "draw data, fit and the replicates' 95 % band on varplot.ps and show it");
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  std::vector<float> v;
  parse_list<float>(cl.max_lag, 1, &v);
  parse_list<float>(cl.fit_lag, 1, &v);
  parse_list<float>(cl.model, 4, &v);
  s.max_lag = v[0];
  s.fit_lag = v[1];
  for (int j = 0; j < 4; ++j) s.model[j] = v[2 + j];
  std::vector<int32_t> c;
  parse_list<int32_t>(cl.free, 4, &c);
  for (int j = 0; j < 4; ++j) s.free[j] = c[j];
  check_settings(s);
  // Every output against the input and against each other, before any work.
  if (!cl.json.empty()) refuse_overwrite(s.table, cl.json);
  if (cl.page) {
    refuse_overwrite(s.table, kPageFile);
    if (!cl.json.empty() && same_output(cl.json, kPageFile))
      throw Failure("--json and --page both write \"" + cl.json + "\"; nothing written");
  }
}

bool same_output(const std::string& a, const std::string& b) {
  if (same_file(a, b)) return true;
  // Files still to be written: the same path however spelled.
  namespace fs = std::filesystem;
  std::error_code e[4];
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, e[0]), e[1]);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, e[2]), e[3]);
  return !e[0] && !e[1] && !e[2] && !e[3] && pa == pb;
}

}  // namespace sv::bootgram
