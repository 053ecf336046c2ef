#include "options.h"

#include <cmath>

#include "console/cli.h"
#include "lagbin.h"

namespace sv::lagbin {

void declare_options(CLI::App& app, Answers& a) {
  app.add_option_function<std::string>(
         "TABLE", [&a](const std::string& v) { a.ifile = v; }, "answers \"enter input file name\": the culled table")
      ->type_name("");
  app.add_option_function<std::string>(
         "SVFILE", [&a](const std::string& v) { a.ofile = v; },
         "answers \"enter output file name\": the semivariogram file to write")
      ->type_name("");
  app.add_option_function<std::string>(
         "--max-lag",
         [&a](const std::string& v) {
           float x;
           option_values("--max-lag", v, x);
           if (!(std::isfinite(x) && x > 0.0f))
             option_error("--max-lag", "the maximum lag must be a positive number, not " + quote(v));
           a.xlmax = x;
         },
         "answers \"enter maximum lag, km\"")
      ->type_name("KM");
  app.add_option_function<std::string>(
         "--bins",
         [&a](const std::string& v) {
           int32_t n;
           option_values("--bins", v, n);
           if (n < 1 || n > kMaxBins)
             option_error("--bins", "the number of bins must be from 1 to " + std::to_string(kMaxBins) + ", not " +
                                        quote(v));
           a.nbin = n;
         },
         "answers \"enter number of bins (max = 500)\"")
      ->type_name("N");
  auto* yes = app.add_flag_callback(
      "--detrend", [&a] { a.detrend = true; }, "answers \"detrend grain size wrt water depth? (y or n)\" with y");
  auto* no = app.add_flag_callback(
      "--no-detrend", [&a] { a.detrend = false; }, "answers \"detrend grain size wrt water depth? (y or n)\" with n");
  yes->excludes(no);
}

}  // namespace sv::lagbin
