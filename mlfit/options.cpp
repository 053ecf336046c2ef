/*
 * Binds the command line to the fields of Settings, some directly and some through callbacks that
 * convert parsed model values and codes. A value is checked on its own as its option is handled,
 * while rules that join two options wait until parsing is complete. The callbacks keep a reference
 * to the Settings, which must therefore outlive the parse.
 */
#include "mlfit/options.h"

#include <cmath>
#include <span>
#include <tuple>

#include "console/cli.h"
#include "console/format.h"
#include "model/params.h"
#include "options/model_values.h"
#include "options/semivariogram.h"

namespace sv::mlfit {

namespace {

// Each start within the single precision the fit is reported in (a start of
// 1e300 would be reported as infinite).
void check_single(const std::string& option, const options::ModelValues<double>& m) {
  const int count = m.six ? model::kAnisotropicCount : model::kCount;
  for (int j = 0; j < count; ++j) {
    const double v = m.values[j];
    const float f = static_cast<float>(v);
    // Two ways to fall outside: 1e300 narrows to infinity, and 1e-60 narrows to zero without being
    // zero. A start of exactly 0, which N2 may have, passes.
    if (!std::isfinite(f) || (f == 0 && v != 0))
      option_error(option, quote(m.text) + ": " + model::name(j) + " " + num(v) +
                               " lies outside single precision, in which the fit is reported");
  }
}

}  // namespace

void declare_options(CLI::App& app, Settings& s) {
  // Has to precede the options, because CLI11 copies these defaults into an option as it is
  // created. With it, --result a --result b writes to b.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("TABLE", s.table, "the culled sample table (as lagbin reads it)")->required();
  options::add_detrend(app, s.detrend,
                       "the mean is a + b*depth instead of a constant (records without a depth, -99, left out)");
  auto* neighbours =
      add_value<int32_t>(app, "--neighbours", s.neighbours,
                         "condition each sample on its M nearest predecessors in maxmin order (default 30)",
                         [](int32_t m) { return m >= 1 ? "" : "must be at least 1"; });
  neighbours->type_name("M");
  app.add_flag("--exact", s.exact, "the full likelihood by a dense Cholesky factor (at most 20000 samples)")
      ->excludes(neighbours);
  options::add_model<double>(
      app, "--start",
      [&s](const options::ModelValues<double>& m) {
        const model::VonKarman<double>& v = m.values;
        check_single("--start", m);
        // start and start_axes are set together, so start_axes holds a value only if the latest
        // start had six; the check after parsing relies on that.
        s.start = Theta{v.n2, v.h2, v.ko, v.nu};
        if (m.six)
          s.start_axes = std::array<double, 2>{v.angle, v.ratio};
        else
          s.start_axes.reset();
      },
      "starting parameters (N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1; with --anisotropic also angle in [0, 180) "
      "and 0 < ratio <= 1); default: from the table's variance and extent")
      ->type_name("N2,H2,Ko,nu[,angle,ratio]");
  options::add_codes(
      app, "--free",
      [&s](const options::Codes& c) {
        // Any nonzero code means free: 1,0,2,1 holds H2 alone.
        for (int j = 0; j < 4; ++j) s.free[j] = c.codes[j] != 0;
        // Four codes leave both axes free. six_free records that six were typed, which free_axes
        // cannot show when the codes are 1,1.
        const std::array<int32_t, 2> axes = c.axes.value_or(std::array<int32_t, 2>{1, 1});
        s.free_axes = {axes[0] != 0, axes[1] != 0};
        s.six_free = c.axes.has_value();
      },
      "free-parameter codes, 0 = held at its start, free otherwise (default 1,1,1,1; six codes with "
      "--anisotropic)")
      ->type_name("C,C,C,C[,C,C]");
  app.add_flag("--anisotropic", s.anisotropic,
               "fit the geometric anisotropy too: angle (degrees clockwise from north of the major axis) and ratio "
               "(minor range over major)");
  // Run after the whole line is parsed, so --anisotropic may stand after --start or --free.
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
