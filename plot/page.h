// The plot page: the handful of drawing calls the suite's pages need, mapped
// onto GMT's PostScript library, in the page's own units (inches from an
// origin 0.5 inch right of and above the lower left corner of a portrait
// letter page, text sizes in points, line widths and dashes in 1/300 inch).
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace sv::plot {

class Page {
 public:
  // ps_plotinit: starts a page that end() writes whole into `path`.
  explicit Page(std::string path);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  void setfont(int font);   // 0 = Helvetica
  void setline(int width);  // in 1/300 inch
  // One open polyline through n points, stroked after the last.
  void line(const double* x, const double* y, int n);
  // A text; "@+" switches superscript on and off. Justification: 2 = centre of
  // the baseline, 7 = right end at half height, 10 = centre of the top edge.
  void text(double x, double y, double size, std::string_view text, double angle, int justify);
  // Dash pattern in 1/300 inch ("20 20"); an empty pattern draws solid lines.
  void setdash(std::string_view pattern, double offset);
  void setpaint(int red, int green, int blue);  // 0 to 255 each
  // ps_plotend: finishes the page and replaces the file with it.
  void end();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Text typed by a user, escaped so that the page shows it exactly as typed:
// no character of it can act as a text code or leave the PostScript string.
std::string literal(std::string_view text);

// Shows a finished page: runs the command of VARPLOT_VIEWER when that variable
// is set (an empty value runs nothing), else "gs <file>", through the shell,
// and waits for it. Its outcome is not examined.
void show(const std::string& file = "varplot.ps");

}  // namespace sv::plot
