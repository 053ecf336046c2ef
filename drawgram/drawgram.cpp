/*
 * Draws one to several semivariograms from files on one page, with optional von Karman model
 * curves, and repeats the page as the user changes scales. The dialogue loop gathers files, title,
 * axis limits and tick counts into page settings; these become a sheet of polylines and texts in
 * page inches, which is then clipped, stroked and written to the plot file. The sheet carries no
 * clipping itself, so a caller that receives it sees the full lines. Answers given as options
 * replace questions on the first page only; with files and both axes given, the run ends after
 * that page.
 */
#include "drawgram.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "fitcore/semivariogram.h"
#include "geometry/anisotropy.h"
#include "numkit/functions.h"
#include "plot/page.h"

namespace sv::drawgram {

namespace {

namespace nk = numkit::functions;

// Page constants, inches: a 5 by 5 inch frame with its origin at (refl, refh);
// ticks and the gaps between axes and numbers are tsz long.
constexpr float wide = 7.0f, tall = 7.0f;
// The frame spans 1.5 to 6.5 inches in both directions. tick_position serves both axes with bw and
// refl alone, so bw must stay equal to bh, and refl to refh.
constexpr float bw = wide - 2.0f, bh = tall - 2.0f;
constexpr float refl = 1.5f, refh = 1.5f;
constexpr float tsz = 0.1f;

// A number text is written into a 10-character field and drawn up to the
// field's last non-blank character; leading blanks stay.
std::string cut10(std::string field) {
  // Resizing also cuts a field longer than 10 characters, so lenb always has exactly 10 to look
  // at.
  field.resize(10, ' ');
  return field.substr(0, static_cast<size_t>(nk::lenb(field.data(), 10)));
}

std::string fixed_text(float v, int width, int decimals) { return cut10(fixed(v, width, decimals)); }

// The integer part of the value, truncated toward zero.
std::string integer_text(float v, int width) {
  // Infinities and NaN have no integer part, so they are left to the fixed formatter.
  if (!std::isfinite(v)) return cut10(fixed(v, width, 0));
  const float t = std::trunc(v);
  // The cast below is undefined for values outside int64_t, whose maximum is about 9.2e18; from
  // 1e18 on the field is filled with asterisks instead.
  if (std::fabs(t) >= 1e18f) return cut10(std::string(static_cast<size_t>(width), '*'));
  return cut10(integer(static_cast<int64_t>(t), width));
}

}  // namespace

Variogram read_variogram(const std::string& path) {
  Semivariogram s = read_semivariogram(path, true);
  return Variogram{path, std::move(s.xlag), std::move(s.svar)};
}

// The search starts from the first file's first value, or from 0 when there is none, so an empty
// list gives 0.
float suggested_yls(const std::vector<Variogram>& files) {
  float max = (!files.empty() && files[0].nlag() > 0) ? files[0].rcor[0] : 0.0f;
  for (const auto& f : files)
    for (float s : f.rcor)
      if (s > max) max = s;
  return max;
}

// The last lag of a file is taken as its largest, which holds only while lags ascend. Without lags
// in the first file the start value is 0.
float suggested_xls(const std::vector<Variogram>& files) {
  float xlmax = (!files.empty() && files[0].nlag() > 0) ? files[0].xlag.back() : 0.0f;
  if (files.size() >= 2 && files[1].nlag() > 0 && files[1].xlag.back() > xlmax) xlmax = files[1].xlag.back();
  return xlmax;
}

// The format widens with the limit: 0.05 is written with two decimals, 0.5 with one, and from 1 up
// the fraction is dropped, so 25.7 reads 25.
std::string x_number_text(float xls) {
  if (xls < 0.1f) return fixed_text(xls, 4, 2);
  if (xls < 1.0f) return fixed_text(xls, 3, 1);
  if (xls < 100.0f) return integer_text(xls, 2);
  return integer_text(xls, 3);
}

// Small limits gain decimals so that a significant digit still shows: 0.005 gets three, 0.05 two
// and 0.5 one. From 1 up the value is truncated and only the field width grows.
std::string y_number_text(float yls) {
  if (yls < 0.001f) return fixed_text(yls, 6, 4);
  if (yls < 0.01f) return fixed_text(yls, 5, 3);
  if (yls < 0.1f) return fixed_text(yls, 4, 2);
  if (yls < 1.0f) return fixed_text(yls, 3, 1);
  if (yls < 100.0f) return integer_text(yls, 2);
  if (yls < 1000.0f) return integer_text(yls, 3);
  if (yls < 10000.0f) return integer_text(yls, 4);
  return integer_text(yls, 5);
}

// Tick 0 would be the origin and tick count the far end of the axis. With 5 ticks a part is 1
// inch, so tick 2 sits at 1.5 + 2 = 3.5. The count must not be 0; the callers' loops do not run in
// that case.
float tick_position(int32_t i, int32_t count) {
  const float part = bw / static_cast<float>(count);
  return refl + static_cast<float>(i) * part;
}

// Fills mx and my with mcorm points at lags 0, xintm, 2 * xintm and so on, already converted to
// page inches. The last point is at (mcorm - 1) * xintm, one step short of mcorm * xintm.
void model_line(const Model& m, float xintm, float scalel, float scaleh, std::vector<double>& mx,
                std::vector<double>& my) {
  mx.assign(mcorm, 0.0);
  my.assign(mcorm, 0.0);
  const float g = nk::g0(m.nu);
  for (int32_t i = 1; i <= mcorm; ++i) {
    const float steps = static_cast<float>(i - 1);
    const float lag = xintm * steps;
    // The curve starts at the offset n2. The first point, and any point where r is 0, keeps this
    // value without calling mbsl; a ko of 0 therefore gives a flat line.
    float value = m.n2;
    if (i > 1) {
      const float r = steps * xintm * m.ko;
      if (r != 0.0f) {
        const float k = nk::mbsl(m.nu, r);
        const float shape = (std::pow(r, m.nu) * k) / g;
        // As shape falls from 1 towards 0 the value rises from n2 towards n2 + h2. With n2 = 0.1,
        // h2 = 2 and shape = 0.25 it is 0.1 + 2 * 0.75 = 1.6.
        value = m.n2 + m.h2 * (1.0f - shape);
      }
    }
    // The 1.5 is the frame origin, refl here and refh below, so a change to either constant must
    // be made here too.
    mx[i - 1] = static_cast<double>(lag) * static_cast<double>(scalel) + 1.5;
    my[i - 1] = static_cast<double>(value) * static_cast<double>(scaleh) + 1.5;
  }
}

// Checks the option counts against the number of files and returns the models for the first page.
// Without axes they pass through unchanged, and none at all is allowed; with axes the result holds
// one model per file, and a mismatch throws Failure.
std::vector<Model> first_page_models(const Answers& given, int32_t nf) {
  const size_t n = static_cast<size_t>(nf);
  auto files = [nf] { return std::to_string(nf) + (nf == 1 ? " file" : " files"); };
  if (given.axes.empty()) {
    if (!given.models.empty() && given.models.size() != n)
      throw Failure("--model is given once per file: " + std::to_string(given.models.size()) + " for " + files());
    return given.models;
  }
  if (given.directions.size() != n)
    throw Failure("--directions gives one direction per file: " + std::to_string(given.directions.size()) + " for " +
                  files());
  if (given.models.size() != 1 && given.models.size() != n)
    throw Failure("--model is given once, or once per file: " + std::to_string(given.models.size()) + " for " +
                  files());
  std::vector<Model> out;
  for (size_t k = 0; k < n; ++k) {
    // A single model serves every file but still yields a separate ko for each, because the
    // directions differ. axes is indexed like models, so it must hold an entry for each model.
    const size_t m = given.models.size() == 1 ? 0 : k;
    Model line = given.models[m];
    const geometry::AnisotropicMetric metric(given.axes[m].angle, given.axes[m].ratio);
    // Only ko depends on direction: a stretch of 2 turns a ko of 0.5 into 1.0, while the other
    // parameters are kept.
    line.ko = static_cast<float>(static_cast<double>(line.ko) * metric.stretch(given.directions[k]));
    out.push_back(line);
  }
  return out;
}

Sheet compose_page(const std::vector<Variogram>& files, const std::vector<Model>& models, const PageSettings& s) {
  // Inches per data unit, so both limits must be nonzero. With yls = 2 the scale is 2.5, and a
  // value of 1 lands at 1.5 + 2.5 = 4.0 inches.
  const float scaleh = bh / s.yls;
  const float scalel = bw / s.xls;
  Sheet sh;

  auto segment = [](float x1, float y1, float x2, float y2) { return Polyline{{x1, x2}, {y1, y2}, false}; };
  sh.frame.push_back(segment(refl, refh, refl, refh + bh));
  sh.frame.push_back(segment(refl, refh, refl + bw, refh));
  // Counting starts at 1 because the origin needs no tick; the last tick falls on the end of the
  // axis.
  for (int32_t i = 1; i <= s.ntickl; ++i) {
    const float x = tick_position(i, s.ntickl);
    sh.frame.push_back(segment(x, refh, x, refh + tsz));
  }
  for (int32_t i = 1; i <= s.nticks; ++i) {
    const float y = tick_position(i, s.nticks);
    sh.frame.push_back(segment(refl, y, refl + tsz, y));
  }

  // Only the title has the last flag set, which marks it as user text for draw_page. The other
  // strings may hold markup, as the exponent in the vertical label does.
  sh.texts = {
      {4.0, 1.0, 25, "Lag, km", 0, 2, false}, {1.0, 4.0, 25, "Semi-Variogram, phi@+2@+", 270, 2, false},
      {1.5, 7.2, 25, s.title, 0, 2, true},    {6.5, 1.4, 20, x_number_text(s.xls), 0, 10, false},
      {1.5, 1.4, 20, "0", 0, 10, false},      {1.4, 6.5, 20, y_number_text(s.yls), 0, 7, false},
      {1.4, 1.5, 20, "0", 0, 7, false},
  };

  for (size_t i = 0; i < files.size(); ++i) {
    // The rescaling factor stretches lags, not values, and leaves the first file alone.
    const float factor = i == 0 ? 1.0f : s.rescale;
    const Variogram& f = files[i];
    Polyline line;
    line.red = i != 0;
    for (int32_t j = 0; j < f.nlag(); ++j) {
      line.x.push_back(refl + f.xlag[j] * scalel * factor);
      line.y.push_back(refh + f.rcor[j] * scaleh);
    }
    sh.data.push_back(std::move(line));
  }

  if (s.modelif) {
    // Stops at the shorter list, so a model without a file is not drawn.
    for (size_t k = 0; k < files.size() && k < models.size(); ++k) {
      Polyline line;
      model_line(models[k], s.xintm, scalel, scaleh, line.x, line.y);
      sh.models.push_back(std::move(line));
    }
  }
  return sh;
}

namespace {

// The parameter range [t0, t1] of p(t) = p0 + t*(p1 - p0) that lies inside the
// square (Liang-Barsky); false when no part of the segment does.
bool inside_range(double x0, double y0, double x1, double y1, double& t0, double& t1) {
  // The square runs from -reach to reach on both axes. Each edge call narrows the range: a
  // negative p means the segment enters through that edge and raises t0, a positive p means it
  // leaves and lowers t1. A segment along x from 0 to 2 * reach gets t1 = reach / (2 * reach) =
  // 0.5.
  const double dx = x1 - x0, dy = y1 - y0;
  t0 = 0.0;
  t1 = 1.0;
  bool visible = true;
  auto edge = [&](double p, double q) {  // inside where p*t <= q
    // The segment is parallel to this edge, so it lies wholly on one side and there is nothing to
    // divide by.
    if (p == 0.0) {
      if (q < 0.0) visible = false;
    } else if (p < 0.0) {
      t0 = std::max(t0, q / p);
    } else {
      t1 = std::min(t1, q / p);
    }
  };
  edge(-dx, x0 + reach);
  edge(dx, reach - x0);
  edge(-dy, y0 + reach);
  edge(dy, reach - y0);
  return visible && t0 <= t1;
}

}  // namespace

// Splits a line into runs that lie inside the square and have finite coordinates. A line that
// leaves and comes back gives two pieces, and one NaN point removes both segments that touch it.
std::vector<Polyline> drawable_pieces(const Polyline& line) {
  std::vector<Polyline> pieces;
  Polyline cur;
  cur.red = line.red;
  auto close = [&] {
    // A run needs two points to be stroked. The colour in cur survives, since only the coordinates
    // are cleared.
    if (cur.x.size() >= 2) pieces.push_back(cur);
    cur.x.clear();
    cur.y.clear();
  };
  auto finite = [](double x, double y) { return std::isfinite(x) && std::isfinite(y); };
  const size_t n = std::min(line.x.size(), line.y.size());
  for (size_t i = 0; i + 1 < n; ++i) {
    const double x0 = line.x[i], y0 = line.y[i], x1 = line.x[i + 1], y1 = line.y[i + 1];
    double t0, t1, u0, u1;
    if (!finite(x0, y0) || !finite(x1, y1) || !inside_range(x0, y0, x1, y1, t0, t1)) {
      close();
      continue;
    }
    // The same range seen from p1 (u = 1 - t): a cut point is measured from
    // the nearer end, so a far end does not swamp it with rounding.
    inside_range(x1, y1, x0, y0, u0, u1);
    const double dx = x1 - x0, dy = y1 - y0;
    auto at = [&](double t, double u, double& x, double& y) {
      if (t == 0.0)
        x = x0, y = y0;
      else if (u == 0.0)
        x = x1, y = y1;
      else if (t <= 0.5)
        x = x0 + t * dx, y = y0 + t * dy;
      else
        x = x1 - u * dx, y = y1 - u * dy;
    };
    double sx, sy, ex, ey;
    // Reversing the segment swaps its ends, so the start t0 corresponds to u1 and the end t1 to
    // u0. Uncut ends are copied exactly, with no arithmetic.
    at(t0, u1, sx, sy);
    at(t1, u0, ex, ey);
    // A start cut by the edge cannot join the previous run, so that run is closed first.
    if (t0 > 0.0) close();
    // Within a run the start is already stored as the end of the segment before it.
    if (cur.x.empty()) {
      cur.x.push_back(sx);
      cur.y.push_back(sy);
    }
    cur.x.push_back(ex);
    cur.y.push_back(ey);
    // The segment leaves the square here, so the next one must begin a new piece.
    if (t1 < 1.0) close();
  }
  close();
  return pieces;
}

// Strokes the sheet in layers: frame, texts, data, then models on top in dashed black.
void draw_page(const Sheet& sheet, const std::string& path) {
  plot::Page pg(path);
  pg.setfont(0);
  pg.setline(5);
  auto stroke = [&](const Polyline& l) {
    for (const auto& p : drawable_pieces(l)) pg.line(p.x.data(), p.y.data(), static_cast<int>(p.x.size()));
  };
  for (const auto& l : sheet.frame) stroke(l);
  for (const auto& t : sheet.texts)
    pg.text(t.x, t.y, t.size, t.user ? plot::literal(t.text) : t.text, t.angle, t.justify);
  for (const auto& l : sheet.data) {
    if (l.red)
      pg.setpaint(255, 0, 0);
    else
      pg.setpaint(0, 0, 0);
    stroke(l);
  }
  // The last data line may have left the paint red.
  pg.setpaint(0, 0, 0);
  for (const auto& l : sheet.models) {
    pg.setdash("20 20", 0);
    stroke(l);
  }
  pg.end();
}

namespace {

// The number of files, asked again until it is 1 to 5.
int32_t ask_file_count(Dialogue& dlg, const Answers& given) {
  int32_t nf = static_cast<int32_t>(given.files.size());
  // Files given as options skip the loop, so the range test applies only to a typed number.
  while (given.files.empty()) {
    dlg.say("input number of files?");
    dlg.read(nf);
    if (nf >= 1 && nf <= 5) break;
    dlg.say_items("the number of files must be 1 to 5, not", nf);
  }
  return nf;
}

std::vector<Variogram> read_files(Dialogue& dlg, const Options& opt, int32_t nf) {
  const Answers& given = opt.given;
  std::vector<Variogram> files;
  for (int32_t i = 1; i <= nf; ++i) {
    if (given.files.empty()) dlg.say_items("input file name", i);
    const std::string name = given.files.empty() ? dlg.file_name() : given.files[static_cast<size_t>(i - 1)];
    // Done before reading, because draw_page later writes to plot_file and would replace an input
    // of the same name.
    refuse_overwrite(name, opt.plot_file);
    files.push_back(read_variogram(name));
  }
  return files;
}

// The title, cut to 80 characters and its trailing blanks.
std::string ask_title(Dialogue& dlg, const Answers& given, bool batch) {
  std::string ttitle;
  if (given.title)
    ttitle = *given.title;
  else if (!batch) {
    dlg.say("intput title");
    ttitle = dlg.answer();
  }
  // Cutting comes first, so that blanks left at the end by the cut are trimmed as well.
  if (ttitle.size() > 80) ttitle.resize(80);
  ttitle.resize(static_cast<size_t>(nk::lenb(ttitle.data(), static_cast<int>(ttitle.size()))));
  return ttitle;
}

// One axis's limit and tick count, asked again until usable; an option
// answers on the first page.
struct AxisWords {
  // The tick message is assembled around the maximum, as in "nticks must be", kMaxTicks, "or
  // fewer, not" and the rejected count.
  const char *prompt, *bad_limit, *bad_ticks;
};
constexpr AxisWords kYWords{"input yls, nticks", "yls must be greater than 0, not", "nticks must be"};
constexpr AxisWords kXWords{"input xls, ntickl:", "xls must be greater than 0, not", "ntickl must be"};

void ask_axis(Dialogue& dlg, const std::optional<Limits>& given, bool first, const AxisWords& words, float& limit,
              int32_t& ticks) {
  // Option values are taken as they are, without the tests below, so they must already be usable.
  if (first && given) {
    limit = given->limit;
    ticks = given->ticks;
    return;
  }
  for (;;) {
    dlg.say(words.prompt);
    dlg.read(limit, ticks);
    if (usable_limit(limit) && usable_ticks(ticks)) return;
    if (!usable_limit(limit))
      dlg.say_items(words.bad_limit, limit);
    else
      dlg.say_items(words.bad_ticks, kMaxTicks, "or fewer, not", ticks);
  }
}

// After a page: the rescaling of a second file and the model overlay. True
// when either asks for the page again.
bool ask_redraw(Dialogue& dlg, int32_t nf, std::vector<Model>& models, PageSettings& s) {
  bool rescaleif = false;
  // Both the factor and the overlay are reset on each call, so they last for one redraw unless
  // entered again. Answering no to both returns false and leaves the settings plain for the next
  // scaling.
  s.rescale = 1.0f;
  if (nf == 2) {
    dlg.say("would you like to rescale second variogram?");
    if (dlg.yes()) {
      dlg.say("input rescaling factor");
      dlg.read(s.rescale);
      rescaleif = true;
    }
  }
  s.modelif = false;
  dlg.say("would you like to overlay von Karman model?");
  if (dlg.yes()) {
    for (int32_t k = 1; k <= nf; ++k) {
      dlg.say_items("input model ", k, " params offset, h2, k0, nu:");
      // models must hold at least nf entries; run sizes it so. The values are read in place.
      Model& m = models[static_cast<size_t>(k - 1)];
      dlg.read(m.n2, m.h2, m.ko, m.nu);
    }
    s.modelif = true;
  }
  return s.modelif || rescaleif;
}

// The plot file is written before the callback runs and before the viewer opens it.
void show_page(Dialogue& dlg, const Options& opt, const std::vector<Variogram>& files, const std::vector<Model>& models,
               const PageSettings& s) {
  const Sheet sheet = compose_page(files, models, s);
  draw_page(sheet, opt.plot_file);
  if (opt.on_page) opt.on_page(sheet);
  dlg.say("Please wait while plot is generated in ghostscript.");
  dlg.say("Close window after viewing and press <return>");
  dlg.say("to continue (ignore \"broken pipe\" message)");
  plot::show(opt.plot_file);
}

}  // namespace

void run(Dialogue& dlg, const Options& opt) {
  const Answers& given = opt.given;
  // Files and both axes given: one page, no questions.
  const bool batch = !given.files.empty() && given.y && given.x;
  const int32_t nf = ask_file_count(dlg, given);
  // Resolved before any file name is asked for or read, so a wrong option count fails early.
  const std::vector<Model> given_models = first_page_models(given, nf);
  const std::vector<Variogram> files = read_files(dlg, opt, nf);
  PageSettings s;
  s.title = ask_title(dlg, given, batch);
  const float max = suggested_yls(files);
  dlg.say_items("suggested yls:", max);

  std::vector<Model> models(static_cast<size_t>(nf));
  for (bool first = true;; first = false) {  // new limits and tick counts
    ask_axis(dlg, given.y, first, kYWords, s.yls, s.nticks);
    const float xlmax = suggested_xls(files);
    dlg.say_items("suggested xls:", xlmax);
    ask_axis(dlg, given.x, first, kXWords, s.xls, s.ntickl);
    s.rescale = 1.0f;
    // The model step follows the data's lag range, not the chosen axis limit, so the curve ends
    // near the last measured lag even on a longer axis.
    s.xintm = xlmax / static_cast<float>(mcorm);
    if (first && !given.models.empty()) {  // drawn on the first page, as if just entered
      models = given_models;
      s.modelif = true;
    }
    for (;;) {  // redraw after a rescaling or a model entry
      show_page(dlg, opt, files, models, s);
      // Leaves before ask_redraw, which would ask questions.
      if (batch) return;
      if (!ask_redraw(dlg, nf, models, s)) break;
    }
    dlg.say("try new scaling parameter?");
    if (!dlg.yes()) break;
  }
}

}  // namespace sv::drawgram
