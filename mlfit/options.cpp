/*
 * Binds mlfit's command line to a Settings object: plain options write straight into their fields,
 * while --start and --free go through callbacks that store the parsed values. The checks attached
 * here act during parsing, and an option left out leaves its default in place.
 */
#include "mlfit/options.h"

#include <cmath>

#include "console/cli.h"
#include "console/format.h"
#include "model/params.h"

namespace sv::mlfit {

void declare_options(CLI::App& app, Settings& s) {
  // option_defaults reaches only options added after it, so this comes first; a repeated option
  // then takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  app.add_flag("--detrend", s.detrend,
               "the mean is a + b*depth instead of a constant (records without a depth, -99, left out)");
  auto* neighbours =
      add_value<int32_t>(app, "--neighbours", s.neighbours,
                         "condition each sample on its M nearest predecessors in maxmin order (default 30)",
                         [](int32_t m) { return m >= 1 ? "" : "must be at least 1"; });
  neighbours->type_name("M");
  app.add_flag("--exact", s.exact, "the full likelihood by a dense Cholesky factor (at most 20000 samples)")
      ->excludes(neighbours);
  add_values<double, 4>(
      app, "--start", [&s](const Theta& t) { s.start = t; },
      "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1); default: from the table's variance and extent",
      [](const Theta& t) { return model::outside_domain(t); })
      ->type_name("N2,H2,Ko,nu");
  add_values<int32_t, 4>(
      app, "--free",
      [&s](const std::array<int32_t, 4>& c) {
        // Codes are tested against zero only: 1,0,-2,1 holds H2 and frees the others.
        for (int j = 0; j < 4; ++j) s.free[j] = c[j] != 0;
      },
      "free-parameter codes, 0 = held at its start, free otherwise (default 1,1,1,1)")
      ->type_name("C,C,C,C");
  app.add_option("--result", s.result, "also write the fit as JSON to FILE (fitgram's keys, with loglik)")
      ->type_name("FILE");
}

}  // namespace sv::mlfit
