/*
 * Draws semivariogram pages by mapping lag and semivariance into a box 6 inches wide and 5 high
 * whose lower left corner is at (1.0, 1.5). Each page first picks rounded axis ends, derives one
 * scale per axis from them, then draws the frame, the data and the model lines with those same
 * scales. varplot repeats draw_page, the viewer and the questions about models until the user
 * declines an overlay. draw_directional_page shares the frame but works out its model curves
 * before the page is opened, because they help to set the y axis.
 */
#include "fitcore/varplot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "console/format.h"
#include "fitcore/exact_model.h"
#include "numkit/g0.h"
#include "numkit/lenb.h"
#include "numkit/mbsl.h"
#include "plot/page.h"

namespace sv::plot {

int32_t fint(float v) {
  // The test is negated so that NaN, for which both comparisons are false, also lands here. The
  // upper limit is exclusive because 2^31 itself does not fit, and a cast out of range is
  // undefined.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Rounds to the nearest unit, not upwards, so the axis may end short of the last lag: 36 gives
// fint(4.1) * 10 = 40, but 34 gives fint(3.9) * 10 = 30.
float x_axis_length(float l) {
  if (l < 0.02f) return static_cast<float>(fint(l * 1000.0f + 0.5f)) / 1000.0f;
  if (l < 0.2f) return static_cast<float>(fint(l * 100.0f + 0.5f)) / 100.0f;
  if (l < 2.0f) return static_cast<float>(fint(l * 10.0f + 0.5f)) / 10.0f;
  if (l < 20.0f) return static_cast<float>(fint(l + 0.5f));
  // The product is formed in 64 bits because fint can return INT32_MIN, which times 10 would
  // overflow 32 bits.
  if (l < 200.0f) return static_cast<float>(int64_t{fint(l / 10.0f + 0.5f)} * 10);
  if (l < 2000.0f) return static_cast<float>(int64_t{fint(l / 100.0f + 0.5f)} * 100);
  return static_cast<float>(int64_t{fint(l / 1000.0f + 0.5f)} * 1000);
}

// Most rows go to the next unit above m, even when m is already a multiple: 150 gives (15 + 1) *
// 10 = 160.
float y_axis_top_of(float m) {
  if (m < 1.0f) return static_cast<float>(fint(m * 1000.0f) + 1) / 1000.0f;
  // This row rounds to the nearest whole number instead: 5.7 gives 6, but 5.3 gives 5, which is
  // below m. draw_directional_page tests for that case.
  if (m < 20.0f) return static_cast<float>(fint(m - 0.5f) + 1);
  if (m < 200.0f) return static_cast<float>((int64_t{fint(m / 10.0f)} + 1) * 10);
  if (m < 2000.0f) return static_cast<float>((int64_t{fint(m / 100.0f)} + 1) * 100);
  if (m < 20000.0f) return static_cast<float>((int64_t{fint(m / 1000.0f)} + 1) * 1000);
  return static_cast<float>((int64_t{fint(m / 10000.0f)} + 1) * 10000);
}

float y_axis_top(std::span<const float> svar) {
  // Starting at 0 and comparing with > passes over negative values and NaN; an empty span leaves
  // 0, for a top of 0.001.
  float m = 0.0f;
  for (float s : svar)
    if (s > m) m = s;
  return y_axis_top_of(m);
}

// The count is the number of whole steps in the axis plus one for the tick at 0: an axis of 40 has
// steps of 10 and 5 ticks.
Ticks x_ticks(float xlmax) {
  if (xlmax <= 0.02f) return {0.001f, fint(xlmax * 1000.0f) + 1};
  if (xlmax <= 0.2f) return {0.01f, fint(xlmax * 100.0f) + 1};
  if (xlmax <= 2.0f) return {0.1f, fint(xlmax * 10.0f) + 1};
  if (xlmax <= 20.0f) return {1.0f, fint(xlmax) + 1};
  if (xlmax <= 200.0f) return {10.0f, fint(xlmax / 10.0f) + 1};
  return {100.0f, fint(xlmax / 100.0f) + 1};
}

// Unlike the x table, the first two rows leave out their upper bound.
Ticks y_ticks(float xvmax) {
  // A top of exactly 0.02 thus falls to the next row, with step 0.01 and 3 ticks, where x_ticks
  // would give step 0.001 and 21.
  if (xvmax < 0.02f) return {0.001f, fint(xvmax * 1000.0f) + 1};
  if (xvmax < 0.2f) return {0.01f, fint(xvmax * 100.0f) + 1};
  if (xvmax <= 2.0f) return {0.1f, fint(xvmax * 10.0f) + 1};
  if (xvmax <= 20.0f) return {1.0f, fint(xvmax) + 1};
  if (xvmax <= 200.0f) return {10.0f, fint(xvmax / 10.0f) + 1};
  if (xvmax <= 2000.0f) return {100.0f, fint(xvmax / 100.0f) + 1};
  if (xvmax <= 20000.0f) return {1000.0f, fint(xvmax / 1000.0f) + 1};
  return {10000.0f, fint(xvmax / 10000.0f) + 1};
}

namespace {
// The field is written into a 10-character label; what is drawn ends at its
// last non-blank character, leading blanks kept.
std::string label_text(const std::string& field) {
  std::string label = field;
  // Pads a short field and cuts a long one, so lenb has exactly 10 characters to read.
  label.resize(10, ' ');
  return label.substr(0, static_cast<size_t>(numkit::lenb(label.data(), 10)));
}
}  // namespace

// The first three limits are those of x_ticks. Above 2, x_axis_length yields whole numbers, so
// fint drops nothing.
std::string x_number_text(float v) {
  if (v <= 0.02f) return label_text(fixed(v, 5, 3));
  if (v <= 0.2f) return label_text(fixed(v, 4, 2));
  if (v <= 2.0f) return label_text(fixed(v, 3, 1));
  if (v < 100.0f) return label_text(integer(fint(v), 2));
  if (v < 1000.0f) return label_text(integer(fint(v), 3));
  return label_text(integer(fint(v), 4));
}

std::string y_number_text(float v) {
  if (v >= 100000.0f) return label_text(integer(fint(v), 6));
  if (v >= 10000.0f) return label_text(integer(fint(v), 5));
  if (v >= 1000.0f) return label_text(integer(fint(v), 4));
  if (v >= 100.0f) return label_text(integer(fint(v), 3));
  if (v >= 10.0f) return label_text(integer(fint(v), 2));
  if (v >= 1.0f) return label_text(integer(fint(v), 1));
  return label_text(fixed(v, 6, 4));
}

std::vector<double> model_line(std::span<const float> xlag, std::span<const model::VonKarman<float>> models,
                               bool exact) {
  std::vector<double> mody(xlag.size(), 0.0);
  for (const model::VonKarman<float>& m : models) {
    if (exact) {
      for (size_t i = 0; i < xlag.size(); ++i) mody[i] += fitcore::exact_value({m.n2, m.h2, m.ko, m.nu}, xlag[i]);
      continue;
    }
    // Depends on nu alone, so one value serves all lags of this model.
    float g = numkit::g0(m.nu);
    for (size_t i = 0; i < xlag.size(); ++i) {
      float r = xlag[i] * m.ko;
      float term;
      // K_nu grows without bound as r goes to 0, so the formula cannot be evaluated there; the h2
      // part vanishes and n2 remains.
      if (r == 0.0f) {
        term = m.n2;
      } else {
        float k = numkit::mbsl(m.nu, r);
        term = m.n2 + m.h2 * (1.0f - (std::pow(r, m.nu) * k) / g);
      }
      mody[i] = mody[i] + static_cast<double>(term);
    }
  }
  return mody;
}

void draw_frame(plot::Page& pg, float xlmax, float xvmax) {
  // These scales and the corner (1.0, 1.5) are repeated in the functions that draw curves; a
  // change here must be made there too, or the curves no longer fit the ticks.
  const float xscale = 6.0f / xlmax;
  const float yscale = 5.0f / xvmax;
  auto segment = [&](double x1, double y1, double x2, double y2) {
    std::array<double, 2> lx{x1, x2}, ly{y1, y2};
    pg.line(lx.data(), ly.data(), 2);
  };
  segment(1.0, 1.5, 1.0, 6.5);
  segment(1.0, 1.5, 7.0, 1.5);
  const Ticks xt = x_ticks(xlmax);
  for (int32_t k = 0; k < xt.count; ++k) {
    // Each position comes from k, not from the tick before, so rounding does not build up. With
    // xlmax 40, tick 2 is at 1 + 0.15 * 2 * 10 = 4.
    float x = 1.0f + (xscale * static_cast<float>(k)) * xt.step;
    segment(x, 1.5, x, 1.6);
  }
  const Ticks yt = y_ticks(xvmax);
  for (int32_t k = 0; k < yt.count; ++k) {
    float y = 1.5f + (yscale * static_cast<float>(k)) * yt.step;
    segment(1.0, y, 1.1, y);
  }

  pg.text(4.0, 0.9, 20, "LAG, km", 0, 2);
  pg.text(0.5, 4.0, 20, "Semi-variogram, (phi)@+2@+", 270, 2);
  pg.text(7.0, 1.4, 20, x_number_text(xlmax), 0, 10);
  pg.text(1.0, 1.4, 20, "0", 0, 10);
  pg.text(0.9, 6.5, 20, y_number_text(xvmax), 0, 7);
  pg.text(0.9, 1.5, 20, "0", 0, 7);
}

void draw_page(const std::string& file, std::span<const float> svar, std::span<const float> xlag, bool draw_model,
               std::span<const model::VonKarman<float>> models, bool exact) {
  const size_t mcor = xlag.size();
  // The last lag stands for the largest one, so the lags are expected in ascending order.
  const float xlmax = x_axis_length(mcor > 0 ? xlag[mcor - 1] : 0.0f);
  // Only the semivariances set the top; the model is not consulted, unlike in
  // draw_directional_page.
  const float xvmax = y_axis_top(svar);
  const float xscale = 6.0f / xlmax;
  const float yscale = 5.0f / xvmax;

  plot::Page pg(file);
  pg.setfont(0);
  pg.setline(5);

  draw_frame(pg, xlmax, xvmax);

  pg.setdash("", 0);
  // svar must hold at least as many entries as xlag, as first() requires; varplot cuts both to one
  // count.
  draw_values(pg, xlag, svar.first(mcor), xscale, yscale);
  if (draw_model) draw_model_line(pg, xlag, models, exact, xscale, yscale);
  pg.setdash("", 0);
  pg.end();
}

void draw_values(plot::Page& pg, std::span<const float> xlag, std::span<const float> y, float xscale, float yscale) {
  const size_t m = xlag.size();
  std::vector<double> rx(m), ry(m);
  for (size_t i = 0; i < m; ++i) {
    rx[i] = 1.0f + xscale * xlag[i];
    ry[i] = 1.5f + yscale * y[i];
  }
  pg.line(rx.data(), ry.data(), static_cast<int>(m));
}

void draw_model_line(plot::Page& pg, std::span<const float> xlag, std::span<const model::VonKarman<float>> models,
                     bool exact, float xscale, float yscale) {
  const size_t m = xlag.size();
  const std::vector<double> mody = model_line(xlag, models, exact);
  std::vector<double> mx(m), my(m);
  for (size_t i = 0; i < m; ++i) {
    mx[i] = static_cast<double>(xlag[i]) * static_cast<double>(xscale) + 1.0;
    my[i] = mody[i] * static_cast<double>(yscale) + 1.5;
  }
  // The dash stays in force on return, so the caller must set it again before drawing anything
  // else.
  pg.setdash("20 20", 0);
  pg.line(mx.data(), my.data(), static_cast<int>(m));
}

namespace {
// Colours of the directions, in turn.
constexpr std::array<std::array<int, 3>, 8> kPalette{
    {{200, 0, 0}, {0, 90, 220}, {0, 140, 0}, {230, 120, 0}, {150, 0, 170}, {0, 160, 160}, {110, 110, 110}, {0, 0, 0}}};
// 240 intervals over 6 inches put a point every 0.025 inch.
constexpr int kCurvePoints = 241;
}  // namespace

void draw_directional_page(const std::string& file, std::span<const DirectionalCurve> curves) {
  float last = 0.0f, top = 0.0f;
  for (const DirectionalCurve& c : curves) {
    if (!c.xlag.empty()) last = std::max(last, c.xlag.back());
    // With top as the first argument, std::max keeps it when v is NaN.
    for (float v : c.svar) top = std::max(top, v);
  }
  const float x_top = x_axis_length(last);
  // The model lines, sampled evenly across the axis.
  std::vector<float> xs(kCurvePoints);
  for (int i = 0; i < kCurvePoints; ++i) xs[i] = x_top * static_cast<float>(i) / (kCurvePoints - 1);
  std::vector<std::vector<float>> lines;
  // The lines are kept until the page is open because y_top has to cover them all; lines[k]
  // belongs to curves[k].
  for (const DirectionalCurve& c : curves) {
    std::vector<float> y(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
      y[i] = static_cast<float>(fitcore::directional_value(c.model, xs[i], c.direction).value);
      // An infinite value would come out of fint as INT32_MIN and make the top negative.
      if (std::isfinite(y[i])) top = std::max(top, y[i]);
    }
    lines.push_back(std::move(y));
  }
  float y_top = y_axis_top_of(top);
  // For example, top 5.3 first gives 5; the second call, with 5.8, gives 6.
  if (y_top < top) y_top = y_axis_top_of(top + 0.5f);  // rounded to the unit below: the next one holds it
  const float xscale = 6.0f / x_top;
  const float yscale = 5.0f / y_top;

  plot::Page pg(file);
  pg.setfont(0);
  pg.setline(5);
  draw_frame(pg, x_top, y_top);
  pg.text(4.0, 7.1, 14, "directional semivariograms (squares) and the fitted model (lines)", 0, 2);
  pg.setdash("", 0);
  auto square = [&](double x, double y) {
    const double d = 0.03;
    // Five points, the first repeated, close the outline of a square 0.06 inch wide.
    std::array<double, 5> sx{x - d, x + d, x + d, x - d, x - d}, sy{y - d, y - d, y + d, y + d, y - d};
    pg.line(sx.data(), sy.data(), 5);
  };
  for (size_t k = 0; k < curves.size(); ++k) {
    const DirectionalCurve& c = curves[k];
    // Colours repeat after eight curves: the ninth takes the first one again.
    const auto& rgb = kPalette[k % kPalette.size()];
    pg.setpaint(rgb[0], rgb[1], rgb[2]);
    pg.setline(3);
    // Stops at the shorter of the two lists, so unequal lengths are never read past the end.
    for (size_t i = 0; i < c.xlag.size() && i < c.svar.size(); ++i)
      square(1.0 + static_cast<double>(xscale * c.xlag[i]), 1.5 + static_cast<double>(yscale * c.svar[i]));
    pg.setline(5);
    draw_values(pg, xs, lines[k], xscale, yscale);
    // The legend, in the lower right where the curves have risen away.
    const double ly = 1.75 + 0.22 * static_cast<double>(curves.size() - 1 - k);
    // Rows count up from the last curve, so the legend reads downwards in input order: three
    // curves sit at 2.19, 1.97 and 1.75.
    std::array<double, 2> lx{5.2, 5.6}, lyy{ly, ly};
    pg.line(lx.data(), lyy.data(), 2);
    pg.setline(3);
    square(5.4, ly);
    pg.setline(5);
    pg.setpaint(0, 0, 0);
    pg.text(5.7, ly, 12, plot::literal(c.label), 0, 5);
  }
  pg.setpaint(0, 0, 0);
  pg.end();
}

void varplot(Dialogue& dlg, std::span<const float> svar, int32_t mcor, std::span<const float> xlag, float n2, float h2,
             float ko, float nu, int32_t modelif, bool overlays, bool exact) {
  // A negative mcor counts as 0; cast directly, it would become a huge size. Both spans must hold
  // at least this many entries.
  const size_t count = mcor > 0 ? static_cast<size_t>(mcor) : 0;
  svar = svar.first(count);
  xlag = xlag.first(count);
  std::array<model::VonKarman<float>, 3> models{};
  // The caller's model takes slot 0, and an overlay's model 1 later replaces it.
  models[0] = {n2, h2, ko, nu};
  int32_t ncomb = 1;
  bool draw_model = modelif != 0;
  for (;;) {
    draw_page(kPlotFile, svar, xlag, draw_model,
              std::span<const model::VonKarman<float>>(models.data(), static_cast<size_t>(ncomb)), exact);
    dlg.say("Please wait while plot is generated in ghostscript.");
    dlg.say("Close window after viewing and press <return>");
    dlg.say("to continue (ignore \"broken pipe\" message)");
    // Flushed before the viewer starts, so that the instructions are on screen while the plot is
    // shown.
    dlg.out().flush();
    plot::show(kPlotFile);
    if (!overlays) return;

    dlg.say("would you like to overlay von Karman model?");
    if (!dlg.yes()) return;
    for (;;) {
      dlg.say("1, 2, or 3 combined models?");
      dlg.read(ncomb);
      // The limit of 3 keeps the index below within models. 0 is accepted too: no parameters are
      // read, and the next page's dashed line is zero everywhere, along the x axis.
      if (ncomb >= 0 && ncomb <= 3) break;
      dlg.say("the number of models must be 0, 1, 2 or 3");
    }
    for (int32_t c = 1; c <= ncomb; ++c) {
      dlg.say_items("input N2, H2, Ko, nu for model ", c);
      model::VonKarman<float>& m = models[static_cast<size_t>(c - 1)];
      dlg.read(m.n2, m.h2, m.ko, m.nu);
    }
    // From now on every page shows the models, even when modelif was 0.
    draw_model = true;
  }
}

}  // namespace sv::plot
