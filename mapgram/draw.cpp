#include "draw.h"

#include <gmt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/format.h"
#include "grid/gmt_session.h"

namespace sv::mapgram {

Style style_of(Value v, const std::string& z_name) {
  const std::string z = z_name.empty() ? std::string(kZName) : gmt_label(z_name);
  switch (v) {
    case Value::gs:
      return {"batlow", "Mean grain size (@~f@~)"};
    case Value::depth:
      return {"deep", "Water depth (m)"};
    case Value::filtered:
      return {"batlow", "Filtered " + z};
    case Value::measured:
      return {"batlow", "Measured " + z};
    case Value::column:
      return {"batlow", z};
  }
  return {"batlow", ""};
}

const char* palette_name(GridPalette p) { return p == GridPalette::sequential ? "viridis" : "batlow"; }

double dot_size(size_t samples) {
  // Beyond a thousand samples the dots' total area stays that of a thousand,
  // down to about a point, below which a dot no longer shows its colour.
  constexpr double kLargest = 0.07, kSmallest = 0.012;
  if (samples <= 1000) return kLargest;
  return std::max(kSmallest, kLargest * std::sqrt(1000.0 / static_cast<double>(samples)));
}

namespace {

// The next character of UTF-8 text at `i`, which moves past it; -1 for a byte
// that does not start a well-formed character (overlong forms and surrogates
// included).
long next_utf8(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t n;
  long cp, least;
  if ((c & 0xE0) == 0xC0)
    n = 1, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0)
    n = 2, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0)
    n = 3, cp = c & 0x07, least = 0x10000;
  else
    return -1;
  for (size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += n + 1;
  return cp;
}

std::string hex(long v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*lX", digits, v);
  return buf;
}

std::string convert(std::string_view utf8, bool marks) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const size_t at = i;
    const long cp = next_utf8(utf8, i);
    if (cp >= 0 && cp <= 0xFF) {
      out += static_cast<char>(cp);
      continue;
    }
    if (!marks) {
      if (cp < 0)
        throw sv::Failure("byte 0x" + hex(static_cast<unsigned char>(utf8[at]), 2) + " at position " +
                          std::to_string(at + 1) + " is not UTF-8 text");
      throw sv::Failure("\"" + std::string(utf8.substr(at, i - at)) + "\" (U+" + hex(cp, 4) +
                        ") is not in the page's Latin-1 character set");
    }
    out += '?';
    if (cp < 0) i = at + 1;
  }
  return out;
}

}  // namespace

std::string latin1(std::string_view utf8) { return convert(utf8, false); }
std::string latin1_or_marks(std::string_view utf8) { return convert(utf8, true); }

std::string gmt_text(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '@') out += "@@";
    // GMT hands text to PostScript as it is, where a backslash starts an escape.
    else if (c == '\\')
      out += "\\\\";
    // Latin-1's control characters, C0 and C1; GMT's encoding puts other glyphs at the latter.
    else if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0))
      out += ' ';
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string gmt_label(std::string_view text) {
  std::string out;
  for (char c : gmt_text(text)) {
    if (c == '+')
      out += "\\053";  // octal in the PostScript string: no modifier for GMT
    else
      out += c;
  }
  return out;
}

namespace {

class Session {
 public:
  explicit Session(const std::string& scratch) {
    // GMT reads its folders from the environment when the session starts;
    // private ones keep concurrent runs from sharing files.
    for (auto& [name, before] : env_) {
      if (const char* v = std::getenv(name)) before = v;
      setenv(name, scratch.c_str(), 1);
    }
    api_ = sv::gmt::start_session("mapgram", GMT_PAD_DEFAULT);
    if (!api_) throw sv::Failure("GMT could not start: " + sv::gmt::first_message());
    set("GMT_VERBOSE", "error");
    set("PS_MEDIA", "letter");
    set("PROJ_LENGTH_UNIT", "inch");
    // Everything the map needs is installed: never ask GMT's data server.
    set("GMT_DATA_UPDATE_INTERVAL", "off");
    set("GMT_AUTO_DOWNLOAD", "off");
  }
  ~Session() {
    for (auto& v : virtual_) GMT_Close_VirtualFile(api_, v.data());
    GMT_Destroy_Session(api_);
    // The viewer started later must not inherit folders that are gone by then.
    for (auto& [name, before] : env_) {
      if (before)
        setenv(name, before->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void set(const char* key, const std::string& value) {
    if (GMT_Set_Default(api_, key, value.c_str()) != GMT_NOERROR)
      throw sv::Failure(std::string("GMT refused the setting ") + key + "=" + value + ": " + sv::gmt::first_message());
  }

  void call(const char* module, std::initializer_list<std::string> args) {
    std::vector<std::string> a(args);
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    sv::gmt::clear_messages();
    if (GMT_Call_Module(api_, module, static_cast<int>(argv.size()), argv.data()) != GMT_NOERROR) {
      const std::string why = sv::gmt::first_message();
      throw sv::Failure(std::string("GMT's ") + module + " failed" + (why.empty() ? "" : ": " + why));
    }
  }

  // A virtual file that reads the three columns straight from the vectors,
  // which must outlive the session.
  std::string points(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    uint64_t dim[4] = {3, x.size(), 0, 0};
    auto* v = static_cast<GMT_VECTOR*>(
        GMT_Create_Data(api_, GMT_IS_VECTOR, GMT_IS_POINT, GMT_CONTAINER_ONLY, dim, nullptr, nullptr, 0, 0, nullptr));
    if (!v) throw sv::Failure("GMT could not hold the samples: " + sv::gmt::first_message());
    const std::vector<double>* cols[] = {&x, &y, &z};
    for (unsigned c = 0; c < 3; ++c)
      if (GMT_Put_Vector(api_, v, c, GMT_DOUBLE, const_cast<double*>(cols[c]->data())) != GMT_NOERROR)
        throw sv::Failure("GMT could not hold the samples: " + sv::gmt::first_message());
    std::string name(GMT_VF_LEN, '\0');
    // The API's flags are separate enumerations meant to be or-ed as numbers.
    const unsigned family = unsigned(GMT_IS_DATASET) | unsigned(GMT_VIA_VECTOR);
    const unsigned direction = unsigned(GMT_IN) | unsigned(GMT_IS_REFERENCE);
    if (GMT_Open_VirtualFile(api_, family, GMT_IS_POINT, direction, v, name.data()) != GMT_NOERROR)
      throw sv::Failure("GMT could not hold the samples: " + sv::gmt::first_message());
    name.resize(name.find('\0'));
    virtual_.push_back(name);
    return name;
  }

 private:
  void* api_ = nullptr;
  std::vector<std::string> virtual_;
  std::pair<const char*, std::optional<std::string>> env_[2] = {{"GMT_TMPDIR", {}}, {"GMT_USERDIR", {}}};
};

std::string in(double v) { return sv::num(v) + "i"; }

// GMT reads a name that starts with '@' from its data server; a file of
// that name is meant here.
std::string local_name(const std::string& path) { return !path.empty() && path[0] == '@' ? "./" + path : path; }

// The title goes through a text file: as a record it needs no quoting.
std::string title_file(const std::string& title, const std::string& scratch) {
  const std::string file = scratch + "/title.txt";
  std::ofstream t(file);
  t << "0.5 1 " << gmt_text(title) << '\n';
  if (!t) throw sv::Failure("cannot write the title for GMT in " + sv::quoted_name(scratch));
  return file;
}

// Frame, colour bar and title, which end the page.
// What both kinds of map share: the page's layout, GMT's region and
// projection options, the palette's file, the page's redirections (a new
// page, then additions to it) and the titles' file.
struct Frame {
  Layout l;
  std::string R, J, cpt, to, add, titles;
  FrameSides sides;
};

Frame frame_of(const Region& region, const std::string& title, const std::string& page, const std::string& scratch) {
  Frame f;
  f.l = layout(region);
  f.R = "-R" + region_text(region);
  f.J = projection_option(region, f.l.width);
  f.cpt = scratch + "/values.cpt";
  f.to = "->" + page;
  f.add = "->>" + page;
  f.titles = title_file(title, scratch);
  f.sides = frame_sides(region);
  return f;
}

// A session whose maps start at the frame's origin on the page.
void place(Session& gmt, const Frame& f) {
  gmt.set("MAP_ORIGIN_X", in(f.l.x));
  gmt.set("MAP_ORIGIN_Y", in(f.l.y));
}

// Land (clip "-Gc") or sea ("-Sc") painted in one colour, as one fill of the
// box round the map through the coastline's clip path. Filled piece by
// piece, as the coastline's database holds them in tiles, the edges between
// pieces would let what lies under them through a smoothed pixel: seams
// across the map along the tiles' parallels and meridians.
void fill_through(Session& gmt, const Frame& f, const char* clip, const char* colour, const std::string& scratch,
                  bool first) {
  const std::string box = scratch + "/box.txt";
  {
    std::ofstream b(box);
    b << "0 0\n1 0\n1 1\n0 1\n";
    if (!b) throw sv::Failure("cannot write the map's box for GMT in " + sv::quoted_name(scratch));
  }
  gmt.call("pscoast", {f.R, f.J, first ? "-P" : "-O", "-K", "-Da+f", "-A20/0/1", clip, first ? f.to : f.add});
  // Twice the layout's box each way, centred on it, for this layer alone: the
  // map GMT projects may stand a little taller than the layout's sphere.
  gmt.call("psxy", {box, "-R0/1/0/1", "-JX" + in(2 * f.l.width) + "/" + in(2 * f.l.height), "-Xa" + in(-f.l.width / 2),
                    "-Ya" + in(-f.l.height / 2), "-O", "-K", "-G" + std::string(colour), f.add});
  gmt.call("pscoast", {"-O", "-K", "-Q", f.add});
}

void finish_page(Session& gmt, const Frame& f, const std::string& label) {
  gmt.call("psbasemap", {f.R, f.J, "-O", "-K", "-Bxaf", "-Byaf", "-B" + f.sides.sides, f.add});
  gmt.call("psscale",
           {f.R, f.J, "-O", "-K", "-C" + f.cpt,
            "-Dx" + in(f.l.width / 2) + "/-0.55i+w" + in(0.8 * f.l.width) + "/0.15i+h+jTC", "-Bxaf+l" + label, f.add});
  gmt.call("pstext", {f.titles, "-R0/1/0/1", "-JX" + in(f.l.width) + "/" + in(f.l.height), "-O", "-N",
                      "-F+f16p,Helvetica-Bold+jBC", "-D0/" + in(f.sides.title_lift), f.add});
}

// The same for the frame of an offset map, whose axes are labelled and
// whose colour bar sits below the x axis's label.
void finish_offset_page(Session& gmt, const Frame& f, const GridPlan& plan) {
  gmt.call("psbasemap", {f.R, f.J, "-O", "-K", "-Bxaf+l" + gmt_label(plan.x_label), "-Byaf+l" + gmt_label(plan.y_label),
                         "-BWSne", f.add});
  gmt.call("psscale", {f.R, f.J, "-O", "-K", "-C" + f.cpt,
                       "-Dx" + in(f.l.width / 2) + "/-0.85i+w" + in(0.8 * f.l.width) + "/0.15i+h+jTC",
                       "-Bxaf+l" + gmt_label(plan.label), f.add});
  gmt.call("pstext", {f.titles, "-R0/1/0/1", "-JX" + in(f.l.width) + "/" + in(f.l.height), "-O", "-N",
                      "-F+f16p,Helvetica-Bold+jBC", "-D0/0.3i", f.add});
}

}  // namespace

void draw_map(const Points& p, const MapPlan& plan, const std::string& page, const std::string& scratch) {
  const Frame f = frame_of(plan.region, plan.title, page, scratch);
  const Style style = style_of(plan.value, plan.z_name);

  Session gmt(scratch);
  place(gmt, f);
  gmt.call("makecpt", {"-C" + std::string(style.palette), "-T" + sv::num(plan.range.lo) + "/" + sv::num(plan.range.hi),
                       "-Z", "->" + f.cpt});
  // GMT picks the coastline's resolution for the map's scale, or the best
  // below it that is installed (+f). Land and sea go under the dots, the coastline over them, so
  // that crowded dots never hide it.
  fill_through(gmt, f, "-Sc", kSea, scratch, true);
  fill_through(gmt, f, "-Gc", kLand, scratch, false);
  const std::string dots = gmt.points(p.lon, p.lat, p.value);
  gmt.call("psxy", {dots, f.R, f.J, "-O", "-K", "-Sc" + in(dot_size(p.lon.size())), "-C" + f.cpt, f.add});
  gmt.call("pscoast", {f.R, f.J, "-O", "-K", "-Da+f", "-A20/0/1", "-W0.6p," + std::string(kCoast), f.add});
  finish_page(gmt, f, style.label);
}

void draw_grid_map(const GridPlan& plan, const Points& samples, const std::string& page, const std::string& scratch) {
  const Frame f = frame_of(plan.region, plan.title, page, scratch);

  Session gmt(scratch);
  place(gmt, f);
  // Nodes without a value take the page's own white: nothing is under the image.
  gmt.set("COLOR_NAN", "white");
  gmt.call("makecpt", {"-C" + std::string(palette_name(plan.palette)),
                       "-T" + sv::num(plan.range.lo) + "/" + sv::num(plan.range.hi), "->" + f.cpt});
  // Bilinear between nodes: the default bicubic would blank every node next
  // to one without a value. The image has its own resolution: at the grid's
  // (GMT's default) a coarse grid on a polar map comes out in stripes.
  gmt.call("grdimage", {local_name(plan.grid), f.R, f.J, "-P", "-K", "-C" + f.cpt, "-nl", "-E100", f.to});
  // Predictions on land mean nothing for the seafloor: land covers them, and
  // the coastline, as on the samples' maps, is drawn at the map's scale.
  // The land is one fill through the land's outline as a clip path: filled
  // piece by piece, as the coastline's database holds it in tiles, every
  // edge between two pieces lets the image through a smoothed pixel.
  fill_through(gmt, f, "-Gc", kLand, scratch, false);
  gmt.call("pscoast", {f.R, f.J, "-O", "-K", "-Da+f", "-A20/0/1", "-W0.6p," + std::string(kCoast), f.add});
  if (!samples.lon.empty()) {
    const double size = std::min(0.035, dot_size(samples.lon.size()));
    const std::string dots = gmt.points(samples.lon, samples.lat, samples.value);
    gmt.call("psxy", {dots, f.R, f.J, "-O", "-K", "-Sc" + in(size), "-G" + std::string(kSampleDot),
                      "-W0.25p," + std::string(kSampleRing), f.add});
  }
  finish_page(gmt, f, gmt_label(plan.label));
}

void draw_offset_map(const GridPlan& plan, const std::string& page, const std::string& scratch) {
  const Region& r = plan.region;
  Frame f;
  f.l = layout_of_ratio((r.n - r.s) / (r.e - r.w));
  f.R = "-R" + region_text(r);
  f.J = "-JX" + in(f.l.width) + "/" + in(f.l.height);
  f.cpt = scratch + "/values.cpt";
  f.to = "->" + page;
  f.add = "->>" + page;
  f.titles = title_file(plan.title, scratch);

  Session gmt(scratch);
  place(gmt, f);
  gmt.set("COLOR_NAN", "white");
  // The ends' colours go on beyond them: the range's shortest text may
  // fall a hair inside the extreme cells, which must not turn white.
  gmt.call("makecpt", {"-C" + std::string(palette_name(plan.palette)),
                       "-T" + sv::num(plan.range.lo) + "/" + sv::num(plan.range.hi), "-D", "->" + f.cpt});
  // Each node is a cell of pairs binned by offset: drawn as the cell it is.
  gmt.call("grdimage", {local_name(plan.grid), f.R, f.J, "-P", "-K", "-C" + f.cpt, f.to});
  const std::string axes = scratch + "/axes.txt";
  {
    std::ofstream a(axes);
    a << "> \n"
      << sv::num(r.w) << " 0\n"
      << sv::num(r.e) << " 0\n> \n0 " << sv::num(r.s) << "\n0 " << sv::num(r.n) << "\n";
    if (!a) throw sv::Failure("cannot write the axes for GMT in " + sv::quoted_name(scratch));
  }
  gmt.call("psxy", {axes, f.R, f.J, "-O", "-K", "-W0.4p,80/80/80,-", f.add});
  finish_offset_page(gmt, f, plan);
}

}  // namespace sv::mapgram
