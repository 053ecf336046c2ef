#include "mlfit/options.h"

#include <cmath>
#include <span>
#include <tuple>

#include "console/cli.h"
#include "console/format.h"
#include "model/params.h"

namespace sv::mlfit {

void declare_options(CLI::App& app, Settings& s) {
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
  // Four values, or six with --anisotropic: each count read and checked as
  // the console reads a fixed count, and each within the single precision
  // the fit is reported in (a start of 1e300 would be reported as infinite).
  const auto check_start = [](const std::string& text, std::span<const double> v) {
    for (size_t j = 0; j < v.size(); ++j) {
      const float f = static_cast<float>(v[j]);
      if (!std::isfinite(f) || (f == 0 && v[j] != 0))
        option_error("--start", quote(text) + ": " + model::name(static_cast<int>(j)) + " " + num(v[j]) +
                                    " lies outside single precision, in which the fit is reported");
    }
  };
  app.add_option_function<std::string>(
         "--start",
         [&s, check_start](const std::string& text) {
           if (option_tokens(text).size() == 6) {
             std::array<double, 6> v{};
             std::apply([&](auto&... x) { option_values("--start", text, x...); }, v);
             if (std::string why = model::outside_domain(std::span<const double, 6>(v)); !why.empty())
               option_error("--start", quote(text) + ": " + why);
             check_start(text, v);
             s.start = Theta{v[0], v[1], v[2], v[3]};
             s.start_axes = std::array<double, 2>{v[4], v[5]};
             return;
           }
           Theta v{};
           std::apply([&](auto&... x) { option_values("--start", text, x...); }, v);
           if (std::string why = model::outside_domain(v); !why.empty())
             option_error("--start", quote(text) + ": " + why);
           check_start(text, v);
           s.start = v;
           s.start_axes.reset();
         },
         "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1; with --anisotropic also angle in [0, 180) "
         "and 0 < ratio <= 1); default: from the table's variance and extent")
      ->type_name("N2,H2,Ko,nu[,angle,ratio]");
  app.add_option_function<std::string>(
         "--free",
         [&s](const std::string& text) {
           if (option_tokens(text).size() == 6) {
             std::array<int32_t, 6> c{};
             std::apply([&](auto&... x) { option_values("--free", text, x...); }, c);
             for (int j = 0; j < 4; ++j) s.free[j] = c[j] != 0;
             s.free_axes = {c[4] != 0, c[5] != 0};
             s.six_free = true;
             return;
           }
           std::array<int32_t, 4> c{};
           std::apply([&](auto&... x) { option_values("--free", text, x...); }, c);
           for (int j = 0; j < 4; ++j) s.free[j] = c[j] != 0;
           s.free_axes = {true, true};
           s.six_free = false;
         },
         "free-parameter codes, 0 = held at its start, free otherwise (default 1,1,1,1; six codes with "
         "--anisotropic)")
      ->type_name("C,C,C,C[,C,C]");
  app.add_flag("--anisotropic", s.anisotropic,
               "fit the geometric anisotropy too: angle (degrees clockwise from north of the major axis) and ratio "
               "(minor range over major)");
  app.parse_complete_callback([&s] {
    if (s.anisotropic) return;
    if (s.start_axes) option_error("--start", "six values (angle and ratio) need --anisotropic");
    if (s.six_free) option_error("--free", "six codes (angle and ratio) need --anisotropic");
  });
  samples::add_table_options(app, s.table_options);
  app.add_option("--result", s.result, "also write the fit as JSON to FILE (fitgram's keys, with loglik)")
      ->type_name("FILE");
}

}  // namespace sv::mlfit
