/*
 * Turns the options into a finished PostScript page, and a PNG when asked. run refuses bad outputs
 * and typed text first, then tries the input as a grid; what is no grid goes to the samples'
 * reader or to the culled and gridkrig reader. Each path fills a plan, draws it in a scratch
 * folder, copies the page into place and prints a summary. The PNG comes last, so the page stands
 * even when rendering fails. Typed text must fit the page's encoding, while names taken from files
 * go through latin1_or_marks.
 */
#include "mapgram.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/outfile.h"
#include "console/outputs.h"
#include "console/scratch.h"
#include "draw.h"
#include "gridmap.h"
#include "region.h"
#include "render.h"

namespace sv::mapgram {

namespace fs = std::filesystem;

namespace {

// Copies a finished file into place under its final name, whole or not at all.
void put_in_place(const std::string& from, const std::string& to) {
  // Binary, since the PNG goes through here too and its bytes must not be changed as line ends.
  std::ifstream in(from, std::ios::binary);
  if (!in) throw sv::Failure("cannot read back " + sv::quoted_name(from));
  sv::OutputFile out(to);
  out.copy_from(in);
  out.commit();
}

// Without --value the table's kind decides. An unknown name is a usage error, while a known one
// that the kind lacks, such as depth for gridkrig's output, is a Failure that lists the names that
// fit.
Value chosen_value(const Options& o, const Table& t) {
  if (!o.value) return default_value(t.kind);
  const auto v = value_named(*o.value);
  if (!v) throw sv::UsageFailure("--value " + sv::quote(*o.value) + ": choose gs, depth, filtered or measured");
  if (!fits(t.kind, *v))
    throw sv::Failure("--value " + *o.value + " does not fit " + sv::quoted_name(o.table) + ", which is " +
                      kind_name(t.kind) +
                      (t.kind == Kind::culled ? " (choose gs or depth)" : " (choose filtered or measured)"));
  return *v;
}

// In lower case, because the words also stand in the middle of run's message about a table of
// -99s; default_title capitalises them itself.
const char* value_words(Value v) {
  switch (v) {
    case Value::gs:
      return "mean grain size";
    case Value::depth:
      return "water depth";
    case Value::filtered:
      return "filtered value";
    case Value::measured:
      return "measured value";
    case Value::column:
      return "value";
  }
  return "";
}

}  // namespace

// Folders are dropped from the name: data/a.txt coloured by gs gives "Mean grain size, a.txt".
std::string default_title(const std::string& table, Value v) {
  std::string name = fs::path(table).filename().string();
  std::string words = value_words(v);
  // toupper is defined for unsigned char values and EOF, and a plain char may be negative, hence
  // the inner cast.
  words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  return words + ", " + name;
}

// The ./ goes on before the quoting, so that it ends up inside the quotes: "-a b.ps" becomes './-a
// b.ps'. An empty name gives '', which the shell still counts as a word.
std::string shell_word(const std::string& name) {
  const std::string s = (!name.empty() && name[0] == '-') ? "./" + name : name;
  if (!s.empty() &&
      s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-") == std::string::npos)
    return s;
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and opens them again: it's.ps becomes 'it'\''s.ps'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

namespace {
// Typed text in the page's encoding, or a Failure naming the option.
std::string page_text(const char* option, const std::string& typed) {
  // run calls this before it draws, which is what makes "nothing written" true in the message.
  try {
    return latin1(typed);
  } catch (const sv::Failure& e) {
    throw sv::Failure(std::string(option) + ": " + e.what() + "; nothing written");
  }
}
}  // namespace

namespace {

// Renders from the scratch copy of the page. Callers must have put the page in place already,
// because the failure message says that it is written.
void put_png(const Options& o, const std::string& page, const std::string& scratch, std::ostream& screen) {
  const std::string image = scratch + "/map.png";
  try {
    render(page, image, Raster{}, scratch);
  } catch (const sv::Failure& e) {
    throw sv::Failure("--png " + sv::quoted_name(o.png) + ": " + e.what() + " (" + sv::quoted_name(o.output) +
                      " is written)");
  }
  put_in_place(image, o.png);
  screen << o.png << '\n';
}

// `z_name` is the typed name when there is one, so a --z-name that names a standard error also
// brings the sequential palette. An explicit --palette wins over both the name and `offsets`.
GridPalette chosen_palette(const Options& o, const std::string& z_name, bool offsets = false) {
  if (!o.palette) return offsets || names_standard_error(z_name) ? GridPalette::sequential : GridPalette::grain;
  if (*o.palette == "sequential") return GridPalette::sequential;
  if (*o.palette == "grain") return GridPalette::grain;
  throw sv::Failure("--palette " + sv::quote(*o.palette) + ": choose sequential or grain");
}

// A grid of offsets (lagbin's semivariogram map): drawn whole on a plain
// frame in km.
void run_offset_grid(const Options& o, const Grid& g, const std::string& title, const std::string& z_name,
                     const sv::ScratchFolder& scratch, std::ostream& screen) {
  // Options that have no meaning in km are refused rather than ignored, before the plan is filled.
  if (o.region)
    throw sv::Failure("--region is in degrees, but " + sv::quoted_name(o.table) +
                      " is a grid of offsets in km; nothing written");
  if (o.samples)
    throw sv::Failure("--samples puts samples on a map, but " + sv::quoted_name(o.table) +
                      " is a grid of offsets in km; nothing written");
  GridPlan plan;
  plan.region = g.bounds;
  plan.grid = g.drawn;
  plan.range = g.range;
  // The name is matched as it was typed; the label below takes the form already converted to the
  // page's encoding.
  plan.palette = chosen_palette(o, o.z_name ? *o.z_name : g.z_name, true);
  plan.label = o.z_name ? z_name : latin1_or_marks(grid_label(g));
  // A header title "Semivariogram" in out/map.nc gives "Semivariogram, map.nc"; without a title,
  // the quantity of z takes its place.
  std::string own = g.title.empty() ? default_grid_title(o.table, grid_quantity(g))
                                    : g.title + ", " + fs::path(o.table).filename().string();
  own[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(own[0])));
  plan.title = o.title ? title : latin1_or_marks(own);
  plan.x_label = latin1_or_marks(axis_label(g.x_name));
  plan.y_label = latin1_or_marks(axis_label(g.y_name));
  const std::string page = scratch.path() + "/map.ps";
  draw_offset_map(plan, page, scratch.path());
  put_in_place(page, o.output);
  screen << o.output << ": grid of " << g.cols << " x " << g.rows << " offsets, " << g.blank
         << " without a value, from " << sv::num(g.range.lo) << " to " << sv::num(g.range.hi) << ", offsets "
         << region_text(g.bounds) << " km\n";
  if (!o.png.empty()) put_png(o, page, scratch.path(), screen);
}

// --value is refused ahead of the split between the two sorts of grid, so it holds for both. The
// parsed region is not passed on to run_offset_grid, which checks o.region itself.
void run_grid(const Options& o, const Grid& g, const std::optional<Region>& asked, const std::string& title,
              const std::string& z_name, const sv::ScratchFolder& scratch, std::ostream& screen) {
  if (o.value)
    throw sv::Failure("--value chooses a table's column, but " + sv::quoted_name(o.table) +
                      " is a grid; nothing written");
  if (g.offsets) {
    run_offset_grid(o, g, title, z_name, scratch, screen);
    return;
  }
  // The region may reach beyond the grid or cut it; it is refused when the two have no part in
  // common.
  const Region r = asked ? *asked : g.bounds;
  if (!overlaps(g.bounds, r))
    throw sv::Failure("no node of " + sv::quoted_name(o.table) + " (" + region_text(g.bounds) +
                      ") lies in the region " + region_text(r) + "; nothing written");
  // A name typed with --z-name stands for the header's.
  const std::string header_label = latin1_or_marks(grid_label(g));
  GridPlan plan;
  plan.region = r;
  plan.grid = g.drawn;
  // A probability keeps the whole of 0 to 1, whatever the grid reaches, so
  // that maps of two thresholds read alike.
  const bool probability = names_probability(g.z_name);
  // Whether z is a probability is read from the header's name alone, so --z-name changes the label
  // but not this range.
  plan.range = probability ? Range{0, 1} : g.range;
  plan.palette =
      probability && !o.palette ? GridPalette::sequential : chosen_palette(o, o.z_name ? *o.z_name : g.z_name);
  plan.label = o.z_name ? z_name : header_label;
  plan.title = o.title ? title : latin1_or_marks(default_grid_title(o.table, grid_quantity(g)));

  Points p;
  if (o.samples) {
    const Table t = read_table(*o.samples);
    p.lon = t.lon;
    p.lat = t.lat;
    // Just the places matter over a grid, but keep_inside moves and resizes the three vectors
    // together, so value needs an entry for each sample.
    p.value.assign(t.lon.size(), 0.0);
    // Also shifts the samples that stay by whole turns: with the west edge at 230, a longitude of
    // -130 becomes 230. Unlike the table paths, having no sample left is no Failure here, as there
    // is still the grid to draw.
    const long outside = keep_inside(p, r);
    if (outside > 0) screen << sv::free_line(outside, "samples outside the region left out") << '\n';
  }

  const std::string page = scratch.path() + "/map.ps";
  draw_grid_map(plan, p, page, scratch.path());
  put_in_place(page, o.output);
  // The range printed is the grid's own, even where a probability is coloured over 0 to 1.
  screen << o.output << ": grid of " << g.cols << " x " << g.rows << " nodes, " << g.blank << " without a value, from "
         << sv::num(g.range.lo) << " to " << sv::num(g.range.hi) << ", region " << region_text(r);
  if (o.samples) screen << ", " << p.lon.size() << " samples";
  if (probability) screen << "; a probability, coloured from 0 to 1";
  screen << '\n';
  if (!o.png.empty()) put_png(o, page, scratch.path(), screen);
}

}  // namespace

std::string default_grid_title(const std::string& grid, const std::string& quantity) {
  std::string name = fs::path(grid).filename().string();
  // Without a quantity the file's name stands alone and keeps its case.
  if (quantity.empty()) return name;
  std::string words = quantity;
  words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  return words + ", " + name;
}

namespace {

// Whether the table goes to the samples' reader: any of its options given,
// or a --value naming none of mapgram's own values for a table whose first
// line is a header but not the culled table's. Without them a table is read
// as it always was.
bool plain_table(const Options& o) {
  // Any table option settles the matter without opening the file.
  if (o.table_options.given()) return true;
  if (!o.value || value_named(*o.value)) return false;
  std::ifstream in(o.table, std::ios::binary);
  std::string line;
  // Blank lines are skipped and the first other line decides; the loop does not go past it.
  while (std::getline(in, line)) {
    sv::strip_byte_order_mark(line);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (sv::samples::is_culled_header(line)) return false;
    // gridkrig's output starts with a record of numbers; a header has a
    // field that is none.
    for (std::string_view tok : sv::option_tokens(line)) {
      double v;
      // With --value mud, a first line "id lon lat mud" makes a plain table at `id`, while a line
      // whose fields are all numbers falls through to false.
      if (!sv::parse_value(tok, v)) return true;
    }
    return false;
  }
  // No line to judge, as when the file is empty or cannot be opened: read_table gets it and
  // reports on it.
  return false;
}

// A plain table's value column as coloured dots.
void run_plain(const Options& o, const std::optional<Region>& asked, const std::string& title,
               const std::string& z_name, std::ostream& screen) {
  // A copy, because the options are const and --value, here a column's name, has to be put among
  // the reader's own options.
  sv::samples::TableOptions to = o.table_options;
  if (o.value) to.value = *o.value;
  if (!to.given())
    throw sv::UsageFailure(o.table + " is no culled table: name the value column with --value NAME or --columns");
  sv::samples::TableInfo info;
  const sv::samples::Samples s = sv::samples::read_samples(o.table, to, &info);
  if (s.size() == 0) throw sv::Failure(o.table + ": no sample with a value of " + info.value + "; nothing to draw");
  Points p;
  p.lon = s.lon;
  p.lat = s.lat;
  // The reader delivers the chosen column in gs, whatever the column is called.
  p.value.assign(s.gs.begin(), s.gs.end());
  const Region r = asked ? *asked : data_region(p);
  const long outside = keep_inside(p, r);
  if (p.lon.empty())
    throw sv::Failure("no sample of " + o.table + " lies in the region " + region_text(r) + "; nothing written");
  if (outside > 0) screen << sv::free_line(outside, "samples outside the region left out") << '\n';
  const sv::samples::Transform tf = to.transform;
  const std::string label =
      tf == sv::samples::Transform::none ? info.value : sv::samples::transform_name(tf) + "(" + info.value + ")";
  MapPlan plan;
  plan.region = r;
  plan.value = Value::column;
  // Taken after keep_inside, so the colours span the samples drawn, not the whole table.
  float lo = INFINITY, hi = -INFINITY;
  for (double v : p.value) {
    lo = std::min(lo, static_cast<float>(v));
    hi = std::max(hi, static_cast<float>(v));
  }
  // Equal values would give a range without width. All at 2 become 1.5 to 2.5, and all at 100
  // become 95 to 105; the share of the value matters for large ones, where a float would swallow a
  // pad of 0.5.
  if (lo == hi) {
    const float pad = std::max(0.5f, std::abs(lo) * 0.05f);
    lo -= pad;
    hi += pad;
  }
  plan.range = {lo, hi};
  plan.z_name = o.z_name ? z_name : latin1_or_marks(label);
  plan.title = o.title ? title : latin1_or_marks(label + ", " + fs::path(o.table).filename().string());
  const sv::ScratchFolder scratch("mapgram");
  const std::string page = scratch.path() + "/map.ps";
  draw_map(p, plan, page, scratch.path());
  put_in_place(page, o.output);
  screen << o.output << ": " << p.lon.size() << " samples, " << label << " from " << sv::num(plan.range.lo) << " to "
         << sv::num(plan.range.hi) << ", region " << region_text(r) << '\n';
  if (!o.png.empty()) put_png(o, page, scratch.path(), screen);
}

}  // namespace

void run(const Options& o, std::ostream& screen) {
  // Everything that can be refused is refused before any work.
  sv::Outputs outs;
  outs.declare("--output", o.output);
  outs.declare("--png", o.png);
  // The inputs are named here so that an output is not written over them; a --samples left out
  // goes in as an empty name.
  outs.refuse_over({o.table, o.samples.value_or("")});
  if (outs.clash())
    throw sv::Failure("--png and --output both name " + sv::quoted_name(o.output) + "; nothing written");
  // Both outputs are tried before drawing, so a PNG that cannot be written is found before the
  // page is made.
  if (!o.png.empty()) sv::check_writable(o.png);
  sv::check_writable(o.output);
  const std::optional<Region> asked = o.region ? std::optional(parse_region(*o.region)) : std::nullopt;
  const std::string title = o.title ? page_text("--title", *o.title) : "";
  const std::string z_name = o.z_name ? page_text("--z-name", *o.z_name) : "";

  // Must outlive the grid read below, whose `drawn` may be a netCDF file made inside this folder.
  const sv::ScratchFolder scratch("mapgram");
  if (const std::optional<Grid> g = read_grid_if_any(o.table, scratch.path())) {
    run_grid(o, *g, asked, title, z_name, scratch, screen);
    return;
  }
  // From here on the input is a table, and options that belong to grids are refused instead of
  // being passed over in silence.
  if (o.samples)
    throw sv::Failure("--samples puts samples over a grid, but " + sv::quoted_name(o.table) +
                      " is a table; nothing written");
  if (o.palette)
    throw sv::Failure("--palette chooses a grid's palette, but " + sv::quoted_name(o.table) +
                      " is a table; nothing written");

  // Has to come before read_table, and before chosen_value, which would refuse a plain column's
  // name given with --value.
  if (plain_table(o)) {
    run_plain(o, asked, title, z_name, screen);
    return;
  }
  const Table t = read_table(o.table);
  const Value v = chosen_value(o, t);
  if (o.z_name && t.kind != Kind::kriged)
    throw sv::Failure("--z-name names gridkrig's z, but " + sv::quoted_name(o.table) + " is " + kind_name(t.kind) +
                      "; nothing written");
  Points p = pick(t, v);
  if (p.missing > 0) screen << sv::free_line(p.missing, "samples without a value (-99) left out") << '\n';
  if (p.lon.empty())
    throw sv::Failure(sv::quoted_name(o.table) + ": every sample's " + value_words(v) + " is -99; nothing to draw");

  // keep_inside is needed even for the samples' own region, which may cross 180°: longitudes 170
  // and -170 give 169 to 191, and -170 is moved to 190.
  const Region r = asked ? *asked : data_region(p);
  const long outside = keep_inside(p, r);
  if (p.lon.empty())
    throw sv::Failure("no sample of " + sv::quoted_name(o.table) + " lies in the region " + region_text(r) +
                      "; nothing written");
  if (outside > 0) screen << sv::free_line(outside, "samples outside the region left out") << '\n';

  MapPlan plan;
  plan.region = r;
  plan.value = v;
  // Worked out from the table and not from the samples left in the region, so maps of two regions
  // of one table are coloured alike.
  plan.range = value_range(t, v);
  plan.title = o.title ? title : latin1_or_marks(default_title(o.table, v));
  plan.z_name = z_name;

  const std::string page = scratch.path() + "/map.ps";
  draw_map(p, plan, page, scratch.path());
  put_in_place(page, o.output);
  screen << o.output << ": " << p.lon.size() << " samples, " << value_name(v) << " from " << sv::num(plan.range.lo)
         << " to " << sv::num(plan.range.hi) << ", region " << region_text(r) << '\n';
  if (!o.png.empty()) put_png(o, page, scratch.path(), screen);
}

}  // namespace sv::mapgram
