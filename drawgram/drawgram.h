// drawgram: up to five semivariogram files on one page, with axis limits and
// tick counts chosen by the user, an optional stretch of the second file's
// lags and optional von Karman model lines, one per file.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "model/params.h"

namespace sv::drawgram {

// One semivariogram file as drawgram keeps it: lag and semivariance of each
// entry (the pair count of the file is not needed here). Any length.
struct Variogram {
  std::string name;
  std::vector<float> xlag, rcor;
  int32_t nlag() const { return static_cast<int32_t>(xlag.size()); }
};

// Reads a semivariogram file as fitgram does, taking lag and semivariance of
// each entry; the rest of an entry line is ignored. A count below 1 gives a
// file without entries.
Variogram read_variogram(const std::string& path);

// Suggested y limit `max`: the largest semivariance of all files, starting
// from the first one of file 1 (0 when file 1 has no entries).
float suggested_yls(const std::vector<Variogram>& files);
// Suggested x limit `xlmax`: the last lag of file 1, or of file 2 when that is
// larger; the other files do not take part (0 when file 1 has no entries).
float suggested_xls(const std::vector<Variogram>& files);

// Number texts of the axis ends (`xcp`, `ycp`): the field of the axis's
// format, leading blanks kept, asterisks when the value is too wide.
std::string x_number_text(float xls);
std::string y_number_text(float yls);

// Page position of tick i (1..count) along an axis that starts at 1.5 inch
// and is 5 inches long: count equal parts, the last tick at the axis end.
float tick_position(int32_t i, int32_t count);

// One file's model line parameters: value at zero lag (N2), von Karman
// variance, corner wavenumber (1/km) and order; the axis is the page's.
using Model = model::VonKarman<float>;

inline constexpr int32_t mcorm = 1000;  // points of a model line

// Page coordinates (inches) of one model line: mcorm lags spaced by xintm
// from 0, the von Karman value at each.
void model_line(const Model& m, float xintm, float scalel, float scaleh, std::vector<double>& mx,
                std::vector<double>& my);

// What the user chose for one page.
struct PageSettings {
  std::string title;
  float yls = 1.0f, xls = 1.0f;
  int32_t nticks = 0, ntickl = 0;
  float rescale = 1.0f;  // lag factor of files 2 onward
  bool modelif = false;  // draw the model lines
  float xintm = 0.0f;    // lag spacing of the model lines
};

// A page as a description: what is drawn, in drawing order by group.
struct Polyline {
  std::vector<double> x, y;
  bool red = false;
};
struct Label {
  double x, y, size;
  std::string text;
  double angle;
  int justify;
  bool user;  // typed by the user: drawn exactly as typed, never as markup
};
struct Sheet {
  std::vector<Polyline> frame;  // axes and ticks, solid black
  std::vector<Label> texts;
  std::vector<Polyline> data;    // solid, file 1 black, the others red
  std::vector<Polyline> models;  // dashed black, empty when not drawn
};

// The pieces of a polyline that a page can hold: points that are not finite
// (a model order at a pole, say) break the line, and segments are cut where
// they leave a square of `reach` inches around the origin, so the page
// library never sees a coordinate too large for it. A line that stays inside
// comes back whole and unchanged; pieces of one point are dropped.
inline constexpr double reach = 1000.0;
std::vector<Polyline> drawable_pieces(const Polyline& line);

Sheet compose_page(const std::vector<Variogram>& files, const std::vector<Model>& models, const PageSettings& s);
// Writes the sheet as one PostScript page; the file appears when complete.
void draw_page(const Sheet& sheet, const std::string& path);

// An axis limit is a divisor of the page scale: refuse 0, negatives and NaN.
inline bool usable_limit(float v) { return v > 0.0f; }

// Ticks closer than the axis line is wide (5/300 inch, so 300 on 5 inches)
// only blacken the axis; a count in the billions would also exhaust memory
// before the page is written. None at all (0 or below) stays allowed.
inline constexpr int32_t kMaxTicks = 300;
inline bool usable_ticks(int32_t n) { return n <= kMaxTicks; }

// Answers given on the command line; a question so answered is not asked.
struct Limits {
  float limit;    // yls or xls
  int32_t ticks;  // nticks or ntickl
};
// The axes of a six-value model: angle of the major axis (degrees clockwise
// from north, [0, 180)) and ratio of the minor range over the major (0, 1].
struct Axes {
  float angle = 0.0f, ratio = 1.0f;
};
struct Answers {
  std::vector<std::string> files;  // 1 to 5, or empty: asked
  std::optional<std::string> title;
  std::optional<Limits> y, x;
  std::vector<Model> models;  // one per file, drawn on the first page; or none
  // Six-value models: the axes of each of `models` (same length), and the
  // azimuth of each file's pairs (degrees, [0, 180)). A six-value model is
  // given once for every file or once per file.
  std::vector<Axes> axes{};
  std::vector<double> directions{};
};

// The first page's model lines, one per file of the nf: the models as
// given, a six-value model drawn at each file's direction (its Ko
// lengthened by the anisotropic stretch of that direction; a ratio of 1
// leaves it as it is). A Failure when the counts do not match the files.
std::vector<Model> first_page_models(const Answers& given, int32_t nf);

struct Options {
  Answers given;
  std::string plot_file = "varplot.ps";
  // Called with each page after it is written and before the preview (tests
  // look at the pages through it).
  std::function<void(const Sheet&)> on_page;
};

// The whole dialogue: files, title, limits, pages and the two loops. Given
// files and both axes, it draws one page and asks nothing. A file that is
// the plot file itself, however named, is refused before anything is drawn.
void run(Dialogue& dlg, const Options& opt = {});

}  // namespace sv::drawgram
