#include "page.h"

// The library's C header names a struct field "try"; rename it for C++.
#define try try_
#include <gmt/postscriptlight.h>
#undef try

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/outfile.h"

namespace sv::plot {

namespace {
constexpr double kPointsPerInch = 72.0;
// Line widths and dash lengths are given in 1/300 inch; the library takes points.
double dots_to_points(double d) { return d * kPointsPerInch / 300.0; }

std::string share_dir() {
  const char* env = std::getenv("GMT_SHAREDIR");
  return env && *env ? env : "/usr/share/gmt";
}
}  // namespace

struct Page::Impl {
  std::string path;
  PSL_CTRL* psl = nullptr;
  char* buf = nullptr;
  size_t len = 0;
  bool ended = false;
};

Page::Page(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->psl = New_PSL_Ctrl(const_cast<char*>("sedvario"));
  if (!impl_->psl) throw Failure("cannot start the PostScript library");
  std::string share = share_dir();
  if (PSL_beginsession(impl_->psl, 0, share.data(), nullptr) != 0)
    throw Failure("cannot start the PostScript library (GMT share folder " + quoted_name(share) + ")");
  double scales[2] = {1.0, 1.0};
  double white[4] = {1.0, 1.0, 1.0, 0.0};
  char encoding[] = "ISOLatin1+";
  PSL_setdefaults(impl_->psl, scales, white, encoding);
  impl_->psl->init.unit = PSL_INCH;
  // The library closes the stream at the end of the page; the page is kept in
  // memory and written out whole, so a failed write never leaves half a file.
  FILE* fp = open_memstream(&impl_->buf, &impl_->len);
  if (!fp) throw Failure("out of memory for the plot page");
  double offset[2] = {0.5, 0.5};
  double letter[2] = {8.5 * kPointsPerInch, 11.0 * kPointsPerInch};
  char origin[] = "rf";
  PSL_beginplot(impl_->psl, fp, PSL_PORTRAIT, 0, 0, origin, offset, letter, nullptr, nullptr);
}

Page::~Page() {
  if (impl_->psl) {
    if (!impl_->ended) PSL_endplot(impl_->psl, 1);
    PSL_endsession(impl_->psl);
  }
  std::free(impl_->buf);
}

void Page::setfont(int font) { PSL_setfont(impl_->psl, font); }

void Page::setline(int width) { PSL_setlinewidth(impl_->psl, dots_to_points(width)); }

void Page::line(const double* x, const double* y, int n) {
  if (n < 1) return;
  std::vector<double> xs(x, x + n), ys(y, y + n);
  PSL_plotline(impl_->psl, xs.data(), ys.data(), n, PSL_MOVE | PSL_STROKE);
}

void Page::text(double x, double y, double size, std::string_view text, double angle, int justify) {
  // The library edits the string it is given; hand it a copy.
  std::vector<char> s(text.begin(), text.end());
  s.push_back('\0');
  PSL_plottext(impl_->psl, x, y, size, s.data(), angle, justify, 0);
}

void Page::setdash(std::string_view pattern, double offset) {
  if (pattern.empty()) {
    PSL_setdash(impl_->psl, nullptr, 0.0);
    return;
  }
  // Convert each length from 1/300 inch to points.
  std::string pts;
  size_t i = 0;
  while (i < pattern.size()) {
    while (i < pattern.size() && pattern[i] == ' ') ++i;
    size_t j = i;
    while (j < pattern.size() && pattern[j] != ' ') ++j;
    if (j > i) {
      double v = std::strtod(std::string(pattern.substr(i, j - i)).c_str(), nullptr);
      char b[32];
      std::snprintf(b, sizeof b, "%.6g", dots_to_points(v));
      if (!pts.empty()) pts += ' ';
      pts += b;
    }
    i = j;
  }
  PSL_setdash(impl_->psl, pts.data(), dots_to_points(offset));
}

void Page::setpaint(int red, int green, int blue) {
  double rgb[4] = {red / 255.0, green / 255.0, blue / 255.0, 0.0};
  PSL_setcolor(impl_->psl, rgb, PSL_IS_STROKE);
}

void Page::end() {
  if (impl_->ended) return;
  PSL_endplot(impl_->psl, 1);  // closes the memory stream: buf and len are final
  impl_->ended = true;
  OutputFile f(impl_->path);
  f.out().write(impl_->buf, static_cast<std::streamsize>(impl_->len));
  f.commit();
}

std::string literal(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '@') {
      out += "@@";  // the library's own escape for a literal @
    } else if (c == '\\' || c < 32 || c == 127) {
      // An octal code prints the character itself and cannot end the string.
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void show(const std::string& file) {
  std::string cmd;
  if (const char* v = std::getenv("VARPLOT_VIEWER")) {
    cmd = v;
  } else {
    cmd = "gs " + file;
  }
  std::cout.flush();
  if (cmd.empty()) return;
  int rc = std::system(cmd.c_str());
  (void)rc;  // the viewer's outcome does not matter to the dialogue
}

}  // namespace sv::plot
