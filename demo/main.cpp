// demo_gen: writes demo input for the whole suite from known models.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/program.h"
#include "demo/generator.h"
#include "demo/tables.h"

namespace {

// Turns a command line into one of two jobs: the full demo set through demo::generate, or culled
// tables alone through demo::write_tables. parse_arguments collects everything into an Args, with
// take_value handling the options that carry a value, and main then chooses run_tables or run. A
// count of 0 in Args means not given, which works because number refuses 0. Counts are laid over
// the defaults only after the whole line is read, so --small may stand before or after them. Bad
// input throws sv::Failure inside the callable given to sv::run_program.
const sv::ProgramInfo info{"demo_gen",
                           "usage: demo_gen [--small] [--out DIR] [--seed N] [--samples N] [--krig-samples N]\n"
                           "                [--cell DEGREES] [--krig FILE] [--model N2,H2,Ko,nu[,angle,ratio]]\n"
                           "                [--isotropic] [--field-at POSITIONS --field-out FILE]\n"
                           "       demo_gen --tables N [--table-samples M] [--seed S] [--out DIR]\n"
                           "                [--model N2,H2,Ko,nu[,angle,ratio]] [--isotropic]\n"
                           "Writes demo data drawn from known models into DIR (default: the current folder):\n"
                           "  PAC_EXT.TXT     raw extract for sampletab: cruises off the west coast, with the\n"
                           "                  usual mess (outside the box, data key 0, missing grain size,\n"
                           "                  deeper intervals, repeated samples, missing depths)\n"
                           "  pac_bathy.asc   ESRI ASCII bathymetry grid over the box, for cull\n"
                           "  truth.txt       the true model parameters and what was written\n"
                           "  krig_truth.txt  the noise-free field at each gridkrig sample\n"
                           "and gridkrig's input at FILE (default DIR/../atl.dir/li_map.dir/lishelf_rc.xyzgr).\n"
                           "--small writes a small set for tests (300 extract lines, 300 kriging samples,\n"
                           "a 0.1 degree grid). --model sets the grain-size model (default\n"
                           "0.2,0.8,0.15,0.5,160,0.5: anisotropic, the major axis along the shelf at 160\n"
                           "degrees clockwise from north, the range across it half that along it); four\n"
                           "values, or --isotropic, give an isotropic field (ratio 1).\n"
                           "--field-at reads positions (lon lat first on each line; # starts a comment)\n"
                           "and --field-out writes there the true mean grain size (depth trend plus the\n"
                           "field, no noise) as lon lat value lines, the same field the samples were\n"
                           "drawn from; the other files do not change.\n"
                           "--tables writes only N culled tables DIR/aniso_SEED.txt for seeds S to S+N-1\n"
                           "(default S = 1), each an exact draw of the model at M positions (default\n"
                           "1500) off central California, grain size = 3 + field + noise with no depth\n"
                           "trend, and DIR/tables_truth.txt, the model they were drawn from.\n"
                           "The same seed gives the same files.\n"};

// Accepts the text only if all of it is one positive decimal integer: "12x" leaves p at the x, an
// empty text or one too large for long long sets ec, and 0 is refused as well.
long long number(const std::string& opt, const char* text) {
  long long v = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || p != end || v <= 0) throw sv::Failure(opt + " wants a positive integer, not " + text);
  return v;
}

// What the command line asks for: the generator's options, and the counts
// that override --small's or ask for tables instead.
struct Args {
  // The options as given; --small and --isotropic are only flags here, and run or run_tables works
  // out what follows from them.
  demo::Options o;
  int samples = 0, krig = 0, tables = 0, table_samples = 0;
  bool seed_set = false;
};

// Reads either four or six numbers. Each %n stores how many characters were consumed up to that
// point, so t[used] must be the terminator: "0.2,0.8,0.15,0.5" gives got 4 and used 16, the length
// of the text. Five numbers give got 5 and are refused, and a trailing comma after the fourth is
// caught by t[used].
demo::VonKarman model_values(const char* t) {
  // Angle 0 and ratio 1 stay in place when four values are given, which makes that model
  // isotropic.
  double v[6] = {0, 0, 0, 0, 0, 1};
  int got = 0, used = 0;
  got = std::sscanf(t, "%lf,%lf,%lf,%lf%n,%lf,%lf%n", &v[0], &v[1], &v[2], &v[3], &used, &v[4], &v[5], &used);
  if ((got != 4 && got != 6) || t[used] || v[0] < 0 || v[1] <= 0 || v[2] <= 0 || v[3] <= 0 || v[3] >= 1 ||
      !(v[4] >= 0 && v[4] < 180) || !(v[5] > 0 && v[5] <= 1))
    throw sv::Failure(
        "--model wants N2,H2,Ko,nu[,angle,ratio] with N2 >= 0, H2 > 0, Ko > 0, 0 < nu < 1, 0 <= angle < 180, "
        "0 < ratio <= 1, not " +
        std::string(t));
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Appends to at one position for each line that is neither empty nor started by #. Text after the
// second number is ignored, but a line of blanks alone holds no position and throws.
void read_positions(const std::string& path, std::vector<std::pair<double, double>>& at) {
  std::ifstream in(path);
  if (!in) throw sv::Failure("cannot open " + path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    double lon, lat;
    if (std::sscanf(line.c_str(), "%lf %lf", &lon, &lat) != 2) throw sv::Failure(path + ": not a position: " + line);
    at.emplace_back(lon, lat);
  }
}

// An option that takes a value, with its value; false for any other name.
bool take_value(Args& g, const std::string& a, const std::function<const char*()>& value) {
  // Call value() only in a branch whose name has matched: each call moves the parser on by one
  // argument, and an unknown name must leave it where it is.
  demo::Options& o = g.o;
  if (a == "--out") {
    o.out = value();
  } else if (a == "--krig") {
    o.krig_path = value();
  } else if (a == "--seed") {
    o.seed = static_cast<uint64_t>(number(a, value()));
    // Remembered because the two jobs have different default seeds, 19740613 in Options and 1 in
    // TableSet; run_tables must not take the former for a seed the user asked for.
    g.seed_set = true;
  } else if (a == "--samples") {
    g.samples = static_cast<int>(number(a, value()));
  } else if (a == "--krig-samples") {
    g.krig = static_cast<int>(number(a, value()));
  } else if (a == "--model") {
    o.model = model_values(value());
    o.model_set = true;
  } else if (a == "--tables") {
    g.tables = static_cast<int>(number(a, value()));
  } else if (a == "--table-samples") {
    g.table_samples = static_cast<int>(number(a, value()));
  } else if (a == "--field-at") {
    read_positions(value(), o.field_at);
  } else if (a == "--field-out") {
    o.field_out = value();
  } else if (a == "--cell") {
    const char* t = value();
    char* end = nullptr;
    o.cell = std::strtod(t, &end);
    // Text after the number stops at *end. An empty text converts to 0 and fails the range, and
    // the negated test refuses NaN too.
    if (*end || !(o.cell >= 0.005 && o.cell <= 1))
      throw sv::Failure("--cell wants degrees from 0.005 to 1, not " + std::string(t));
  } else {
    return false;
  }
  return true;
}

Args parse_arguments(int argc, char** argv) {
  Args g;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Steps k itself, so the loop's own ++k then passes over the value. The next argument is taken
    // whatever it looks like: "--out --small" names a folder --small.
    const auto value = [&]() -> const char* {
      if (k + 1 >= argc) throw sv::Failure(a + " wants a value");
      return argv[++k];
    };
    if (a == "--small")
      g.o.small = true;
    else if (a == "--isotropic")
      g.o.isotropic = true;
    else if (!take_value(g, a, value))
      throw sv::Failure("unknown argument " + a + " (try --help)");
  }
  return g;
}

// The tables alone, when --tables asks for them.
void run_tables(const Args& g) {
  // TableSet brings its own defaults; only what was given on the command line replaces them.
  demo::TableSet set;
  set.out = g.o.out;
  set.count = g.tables;
  if (g.table_samples) set.samples = g.table_samples;
  if (g.seed_set) set.first_seed = g.o.seed;
  if (g.o.model_set) set.model = g.o.model;
  // Has to follow the model, so that --isotropic wins over an angle and ratio given with --model.
  if (g.o.isotropic) set.model.angle = 0, set.model.ratio = 1;
  demo::write_tables(set);
  std::cout << "demo_gen: " << g.tables << " tables of " << set.samples << " samples (seeds " << set.first_seed
            << " to " << set.first_seed + static_cast<uint64_t>(g.tables) - 1 << "), written to " << g.o.out
            << std::endl;
}

// Takes its own copy of the arguments, because the sizes are written into the options and main's
// are const.
demo::Truth run(Args g) {
  demo::Options& o = g.o;
  if (o.small) {
    o.samples = 300;
    o.krig_samples = 300;
    o.cell = 0.1;
  }
  // Comes after --small's sizes so that an explicit count wins: "--small --samples 500" gives 500
  // extract lines and still 300 kriging samples.
  if (g.samples) o.samples = g.samples;
  if (g.krig) o.krig_samples = g.krig;
  return demo::generate(o);
}

void report(const Args& g, const demo::Truth& t) {
  std::cout << "demo_gen: " << t.lines << " extract lines (" << t.positions << " surface positions), " << t.krig_lines
            << " kriging samples, written to " << g.o.out << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for only as the first argument, and passed on with the real argc so that run_program
  // can see it; the empty body means nothing is generated.
  if (argc > 1 &&
      (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--version")))
    return sv::run_program(argc, argv, info, [] {});
  // The options are taken here; run_program sees none of them.
  return sv::run_program(1, argv, info, [&] {
    // Parsed inside the callable, not before it, so that a Failure over a bad option is thrown
    // within run_program like one from the generator.
    const Args g = parse_arguments(argc, argv);
    if (g.tables) {
      run_tables(g);
      return;
    }
    // Reached only without --tables, where the count would otherwise be ignored without a word.
    if (g.table_samples) throw sv::Failure("--table-samples goes with --tables");
    report(g, run(g));
  });
}
