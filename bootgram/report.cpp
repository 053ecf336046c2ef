/*
 * Turns a finished Result into printed text, a JSON file and a plotted page. report summarizes the
 * replicates once and gives the same Summary to the text and the JSON, so their figures agree; the
 * page is drawn from the Result itself. The settings passed in must be those of the run, because
 * directions are read from them and matched by index with the lags held in the Result.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "fitcore/varplot.h"
#include "options.h"
#include "plot/page.h"

namespace sv::bootgram {

void print_report(std::ostream& out, const Settings& s, const Result& r, const Summary& sum) {
  const Data& d = r.data;
  auto line = [&](const auto&... items) { out << free_line(items...) << '\n'; };
  if (d.samples.size() != d.read)
    line("samples:", static_cast<int64_t>(d.samples.size()), "of", static_cast<int64_t>(d.read),
         "(records without a depth left out)");
  else
    line("samples:", static_cast<int64_t>(d.samples.size()));
  // The mean is that of the grain sizes as read, while the variance is that of the values binned,
  // so with detrending the two describe different numbers.
  line("mean grain size: ", d.mean);
  line(s.detrend ? "variance of the detrended grain size: " : "grain size variance: ", d.stats.sum2);
  if (r.directional) {
    line("directions:", static_cast<int32_t>(s.directions.size()), "within", s.tolerance, "degrees either side");
    // Inside this loop d is the index of the direction and hides the Data above.
    for (size_t d = 0; d < r.directional_data.size(); ++d) {
      const fitcore::Selection& sel = r.directional_data[d].sel;
      // nst is the 1-based first lag and n the number of lags, so nst 2 with n 9 prints "2 to 10".
      line("direction", s.directions[d], "lags fitted:", sel.nst, "to", sel.nst + sel.n - 1, "of",
           static_cast<int32_t>(r.directional_entries[d].size()), "bins, at", sel.x.front(), "to", sel.x.back(), "km");
    }
    const fitcore::DirectionalOutcome& f = r.directional_fit;
    std::string how = f.converged() ? "converged" : "stopped at the step limit";
    // Names just the first parameter found at a bound, in the order of model::name.
    for (int j = 0; j < model::kAnisotropicCount; ++j)
      if (f.on_bound[j]) {
        how += std::string(", ") + model::name(j) + " at its bound";
        break;
      }
    if (f.folded) how += ", the axes swapped (the ratio crossed 1)";
    line("joint fit:", f.steps, "steps, " + how);
  } else {
    // Lags count from 1 and the vector from 0: first 1 is entries[0].
    const samples::Entry& first = r.entries[static_cast<size_t>(r.lags.first - 1)];
    const samples::Entry& last = r.entries[static_cast<size_t>(r.lags.last - 1)];
    line("lags fitted:", r.lags.first, "to", r.lags.last, "of", static_cast<int32_t>(r.entries.size()), "bins, at",
         first.x, "to", last.x, "km");
    std::string how = r.fit.converged() ? "converged" : "stopped at the step limit";
    // A negative at_bound means that no parameter ended at a bound; otherwise it indexes kNames.
    if (r.fit.at_bound >= 0) how += std::string(", ") + kNames[r.fit.at_bound] + " at its bound";
    line("fit:", r.fit.steps, "steps, " + how);
  }
  if (r.method == Method::kExact)
    line("replicates:", s.replicates, "seed", static_cast<int64_t>(s.seed), "(exact simulation)");
  else
    line("replicates:", s.replicates, "seed", static_cast<int64_t>(s.seed), "(spectral simulation,", kWaves,
         "waves per field)");
  if (r.nugget > 0) line("nugget added to the covariance so that it can be factored:", r.nugget);
  line("quantity fit se p2.5 p16 p50 p84 p97.5 failed");
  // The summary array has seven slots in both forms, but the isotropic form fills the first five,
  // so the loop stops at quantities(s).
  for (int q = 0; q < quantities(s); ++q) {
    const Spread& sp = sum[q];
    if (sp.fixed)
      line(kNames[q], sp.fit, "fixed");
    else
      line(kNames[q], sp.fit, sp.se, sp.p[0], sp.p[1], sp.p[2], sp.p[3], sp.p[4], sp.failed);
  }
}

nlohmann::ordered_json to_json(const Settings& s, const Summary& sum, const std::string& value) {
  // ordered_json keeps keys in the order they are added, so the order of the assignments below is
  // the layout of the file.
  nlohmann::ordered_json j;
  nlohmann::ordered_json fit = nlohmann::ordered_json::object();
  for (int q = 0; q < quantities(s); ++q) fit[kNames[q]] = json_number(sum[q].fit);
  nlohmann::ordered_json boot = nlohmann::ordered_json::object();
  boot["replicates"] = s.replicates;
  // A refit fails as a whole, not per quantity, so the count is written once, from the first
  // quantity's Spread.
  boot["failed"] = sum[0].failed;
  for (int q = 0; q < quantities(s); ++q) {
    const Spread& sp = sum[q];
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["se"] = json_number(sp.se);
    // The keys must stay in the order of kLevels, since they are paired with sp.p by index.
    static constexpr const char* kKeys[] = {"p2.5", "p16", "p50", "p84", "p97.5"};
    for (size_t k = 0; k < 5; ++k) e[kKeys[k]] = json_number(sp.p[k]);
    boot[kNames[q]] = e;
  }
  if (s.table_options.given()) {
    // The column name passed in wins, then the one asked for in the options, then "gs".
    j["value"] = !value.empty() ? value : s.table_options.value.empty() ? std::string("gs") : s.table_options.value;
    j["transform"] = samples::transform_name(s.table_options.transform);
  }
  j["fit"] = fit;
  j["bootstrap"] = boot;
  if (s.directional()) {
    nlohmann::ordered_json dirs = nlohmann::ordered_json::array();
    for (double d : s.directions) dirs.push_back(json_number(d));
    j["directions"] = dirs;
    j["tolerance"] = json_number(s.tolerance);
  }
  return j;
}

void write_json(const std::string& path, const nlohmann::ordered_json& j) {
  OutputFile f(path);
  f.out() << j.dump(2) << '\n';
  // Reached once the whole text has been streamed; dump throws on text that is not valid UTF-8,
  // and the commit is then skipped.
  f.commit();
}

// Takes each lag by itself: gathers that lag's semivariance from every replicate, sorts, and reads
// off the two percentiles. The edges are therefore pointwise, and no single replicate need follow
// either one. Replicates whose refit failed count too, as their semivariograms exist regardless of
// the fit.
Band replicate_band(const Result& r) {
  const size_t m = r.entries.size();
  Band b;
  b.low.resize(m);
  b.high.resize(m);
  std::vector<float> v(r.svar.size());
  for (size_t k = 0; k < m; ++k) {
    for (size_t i = 0; i < r.svar.size(); ++i) v[i] = r.svar[i][k];
    // percentile expects sorted values; v is refilled for the next lag, so sorting it in place
    // loses nothing.
    std::sort(v.begin(), v.end());
    b.low[k] = percentile(v, 2.5);
    b.high[k] = percentile(v, 97.5);
  }
  return b;
}

void draw_page(const std::string& file, const Result& r) {
  if (r.directional) {
    std::vector<plot::DirectionalCurve> curves;
    for (size_t d = 0; d < r.directional_entries.size(); ++d) {
      plot::DirectionalCurve c;
      c.direction = r.directional_data[d].direction;
      c.label = "azimuth " + num(c.direction);
      for (const samples::Entry& e : r.directional_entries[d]) {
        c.xlag.push_back(e.x);
        c.svar.push_back(e.y);
      }
      // Every curve carries the same jointly fitted parameters; only its direction sets its model
      // line apart.
      c.model = r.directional_fit.params;
      curves.push_back(std::move(c));
    }
    plot::draw_directional_page(file, curves);
    return;
  }
  const size_t m = r.entries.size();
  std::vector<float> lag_km(m), semivariance(m);
  for (size_t k = 0; k < m; ++k) {
    lag_km[k] = r.entries[k].x;
    semivariance[k] = r.entries[k].y;
  }
  const Band band = replicate_band(r);
  // Axes as fitgram's page draws them, the y axis tall enough for the band.
  const float x_top = plot::x_axis_length(m > 0 ? lag_km[m - 1] : 0.0f);
  float top = 0.0f;
  // A band edge that is not finite counts as 0, so it cannot set the height of the axis.
  for (size_t k = 0; k < m; ++k)
    top = std::max({top, semivariance[k], std::isfinite(band.high[k]) ? band.high[k] : 0.0f});
  float y_top = plot::y_axis_top_of(top);
  // Between 1 and 20 the axis top is rounded to the nearest unit, which can
  // cut the band; the next unit up holds it.
  if (y_top < top) y_top = plot::y_axis_top_of(top + 0.5f);
  // Page units per km: the x axis is 6 units long, so an axis of 30 km gives 0.2.
  const float x_scale = 6.0f / x_top;
  const float y_scale = 5.0f / y_top;

  plot::Page pg(file);
  pg.setfont(0);
  pg.setline(5);
  plot::draw_frame(pg, x_top, y_top);
  pg.text(4.0, 7.1, 14, "data, fitted model (dashed), 95 % of replicates (blue)", 0, 2);

  auto curve = [&](const std::vector<float>& y) { plot::draw_values(pg, lag_km, y, x_scale, y_scale); };
  pg.setdash("", 0);
  pg.setline(3);
  pg.setpaint(40, 90, 220);
  // The band goes down first so that the black data and model lines lie over it.
  curve(band.low);
  curve(band.high);
  pg.setpaint(0, 0, 0);
  pg.setline(5);
  curve(semivariance);
  const model::VonKarman<float> line = model::VonKarman<float>::of(r.fit.fitted);
  plot::draw_model_line(pg, lag_km, std::span(&line, 1), true, x_scale, y_scale);
  pg.setdash("", 0);
  pg.end();
}

void report(std::ostream& out, const Settings& s, const Result& r, const std::string& json, bool page) {
  const Summary sum = summarize(r, s.free, s.axis_free);
  print_report(out, s, r, sum);
  // Sends the summary out before the files are touched, so it is already shown if writing one of
  // them throws.
  out.flush();
  if (!json.empty()) write_json(json, to_json(s, sum, r.data.value));
  if (page) {
    draw_page(kPageFile, r);
    // draw_page has ended the page and destroyed its Page object by now, so the viewer is started
    // on a finished drawing.
    plot::show(kPageFile);
  }
}

}  // namespace sv::bootgram
