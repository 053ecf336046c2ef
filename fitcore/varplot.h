// The semivariogram page: data as a solid line against lag, optionally a
// (summed) von Karman model as a dashed line, written to "varplot.ps",
// shown with the viewer, and redrawn with the models the user overlays.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/dialogue.h"
#include "fitcore/directional.h"
#include "model/params.h"
#include "plot/page.h"

namespace sv::plot {

inline constexpr const char* kPlotFile = "varplot.ps";

// Truncation toward zero of a single-precision value to a 32-bit integer; a
// value out of range or not a number gives the most negative integer, as the
// processor's own conversion does.
int32_t fint(float v);

// Length of the x axis: the last lag rounded to a step that depends on it.
float x_axis_length(float last_lag);
// Top of the y axis from the largest of 0 and the semivariances.
float y_axis_top(std::span<const float> svar);
float y_axis_top_of(float m);

struct Ticks {
  float step;
  int32_t count;  // ticks at 0, step, ..., (count - 1)*step
};
Ticks x_ticks(float xlmax);
Ticks y_ticks(float xvmax);

// The numbers drawn at the far end of each axis.
std::string x_number_text(float xlmax);
std::string y_number_text(float xvmax);

// The frame every semivariogram page shares, on a page already set to font
// 0 and line width 5: both axes with their ticks, the axis titles and the
// numbers at both ends of each axis, for an x axis of xlmax km and a y axis
// topped at xvmax.
void draw_frame(plot::Page& pg, float xlmax, float xvmax);

// Summed model values at the given lags (double precision, one term per
// model in single precision; with `exact`, each term is the exact model's in
// double precision, as the damped fit has it).
std::vector<double> model_line(std::span<const float> xlag, std::span<const model::VonKarman<float>> models,
                               bool exact = false);

// On a frame of xscale inches per km and yscale inches per unit of
// semivariance: the values y at the lags as a solid line in the current
// dash and colour, and the models' summed line dashed (model_line's values).
void draw_values(plot::Page& pg, std::span<const float> xlag, std::span<const float> y, float xscale, float yscale);
void draw_model_line(plot::Page& pg, std::span<const float> xlag, std::span<const model::VonKarman<float>> models,
                     bool exact, float xscale, float yscale);

// Draws one complete page into `file`; the model line only when draw_model.
void draw_page(const std::string& file, std::span<const float> svar, std::span<const float> xlag, bool draw_model,
               std::span<const model::VonKarman<float>> models, bool exact = false);

// Draws, shows, and offers model overlays until the user declines one.
// mcor entries of svar and xlag are drawn; modelif != 0 shows the model
// (n2, h2, ko, nu) on the first page. Without overlays the first page is
// drawn and shown and nothing is asked. With `exact` the models are drawn
// on the exact model.
void varplot(Dialogue& dlg, std::span<const float> svar, int32_t mcor, std::span<const float> xlag, float n2, float h2,
             float ko, float nu, int32_t modelif, bool overlays = true, bool exact = false);

// One direction of the directional page: its file's entries and the fitted
// anisotropic model, drawn at that direction.
struct DirectionalCurve {
  std::string label;  // the legend's text, e.g. "azimuth 45"
  std::vector<float> xlag, svar;
  model::Values<double> model{};
  double direction = 0;
};

// The directional page: the frame of the one-file page, sized to hold every
// file and curve; each direction's entries as small squares and its model as
// a solid line across the x axis, one colour each, with a legend.
void draw_directional_page(const std::string& file, std::span<const DirectionalCurve> curves);

}  // namespace sv::plot
