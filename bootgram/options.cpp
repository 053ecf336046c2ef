/*
 * Turns the command line into a CommandLine and refuses bad combinations before any computing.
 * declare_options() only binds the options to cl, whose fields are filled when app parses, so cl
 * must stay alive and in place until then. finish_options() belongs after the parse: it checks the
 * settings as a whole, then the output names against the table and, through same_output(), against
 * each other.
 */
#include "options.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "model/params.h"

namespace sv::bootgram {

void declare_options(CLI::App& app, CommandLine& cl) {
  Settings& s = cl.settings;
  // A repeated option takes its last value, as scripts that append to a
  // base command line expect.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Like the other checks here, it returns an empty string for a good value and otherwise the
  // words of the refusal.
  auto positive = [](float v) { return std::isfinite(v) && v > 0.0f ? "" : "must be a positive number of km"; };
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  add_value<float>(app, "--max-lag", s.max_lag, "maximum lag of the semivariogram, km", positive)
      ->required()
      ->type_name("KM");
  add_value<int32_t>(
      app, "--bins", s.bins, "number of distance bins (1 to 500)",
      [](int32_t v) { return v >= 1 && v <= samples::kMaxBins ? "" : "the number of bins must be from 1 to 500"; })
      ->required()
      ->type_name("N");
  app.add_flag("--detrend", s.detrend,
               "remove the least-squares line of grain size against depth first (records without a depth "
               "left out)");
  add_value<float>(app, "--fit-lag", s.fit_lag, "the last lag fitted, km (at most the maximum lag)", positive)
      ->required()
      ->type_name("KM");
  add_value<int32_t>(app, "--start-index", s.start_index, "the first lag fitted (1 = the first bin written)",
                     [](int32_t v) { return v >= 1 ? "" : "the start index counts from 1"; })
      ->type_name("I")
      ->default_str("1");
  add_values<float, 4>(
      app, "--model",
      [&s](const std::array<float, 4>& v) {
        s.model = {v[0], v[1], v[2], v[3]};
      },
      "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1)",
      [](const std::array<float, 4>& v) { return model::outside_domain(v); })
      ->required()
      ->type_name("N2,H2,Ko,nu");
  // No check is needed on the codes: any non-zero value, a negative one included, frees its
  // parameter.
  add_values<int32_t, 4>(
      app, "--free", [&s](const std::array<int32_t, 4>& v) { s.free = v; },
      "free-parameter codes, 0 = held, free otherwise")
      ->required()
      ->type_name("C,C,C,C");
  app.add_flag("--weights", s.weights, "weight each lag by its pair count (as fitgram's \"include covariance\")");
  add_value<int32_t>(app, "--replicates", s.replicates, "number of simulated data sets (at least 2)",
                     [](int32_t v) { return v >= 2 ? "" : "at least 2 replicates are needed for a spread"; })
      ->type_name("R")
      ->default_str("200");
  // The check sees a signed number, so -1 is refused instead of wrapping round to a huge unsigned
  // seed.
  add_value<int64_t>(app, "--seed", s.seed, "seed of the simulations", [](int64_t v) {
    return v >= 0 ? "" : "the seed is a whole number from 0";
  })->default_str("1");
  app.add_option("--json", cl.json, "also write the results as JSON to this file")->type_name("FILE");
  app.add_flag("--page", cl.page, "draw data, fit and the replicates' 95 % band on varplot.ps and show it");
  // Lags past the last bin do not exist; cutting the fit lag back would hide the slip.
  app.callback([&s] {
    // Compared only after parsing, because the two options may come in either order.
    if (s.fit_lag > s.max_lag)
      option_error("--fit-lag", quote(num(s.fit_lag)) + ": beyond the last bin, which ends at the maximum lag of " +
                                    num(s.max_lag) + " km");
  });
}

void finish_options(CommandLine& cl) {
  Settings& s = cl.settings;
  // Repeats the limits of the single options, as run() relies on them without testing them itself.
  check_settings(s);
  // Every output against the input and against each other, and whether it
  // can be written, before any work.
  if (!cl.json.empty()) {
    refuse_overwrite(s.table, cl.json);
    check_writable(cl.json);
  }
  // The page has a fixed name, so a table called varplot.ps or a --json of that name would clash
  // with it.
  if (cl.page) {
    refuse_overwrite(s.table, kPageFile);
    check_writable(kPageFile);
    if (!cl.json.empty() && same_output(cl.json, kPageFile))
      throw Failure("--json and --page both write \"" + cl.json + "\"; nothing written");
  }
}

bool same_output(const std::string& a, const std::string& b) {
  if (same_file(a, b)) return true;
  // Files still to be written: the same path however spelled.
  namespace fs = std::filesystem;
  std::error_code e[4];
  // Made absolute first, since a relative name that does not exist yet could stay relative and
  // never match. Then "./a.json" and "a.json" give the same path, even before the file exists.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, e[0]), e[1]);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, e[2]), e[3]);
  // A path that cannot be resolved counts as different.
  return !e[0] && !e[1] && !e[2] && !e[3] && pa == pb;
}

}  // namespace sv::bootgram
