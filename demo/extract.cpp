#include "demo/extract.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "console/failure.h"
#include "console/outfile.h"
#include "demo/common.h"
#include "demo/field.h"

namespace demo {

namespace {
double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
}  // namespace

// Gravel, sand, mud and clay percentages of a normal grain-size distribution
// in phi with the given mean and sorting, summing to 100.
void fractions(double gs, double sort, int& g, int& s, int& m, int& c) {
  // Cumulative shares at phi -1, 4 and 8. A mean of 4 with sorting 2 rounds to gravel 1, sand 49
  // and mud 48, and clay takes the remaining 2. sort must be above zero.
  double p1 = normal_cdf((-1 - gs) / sort), p2 = normal_cdf((4 - gs) / sort), p3 = normal_cdf((8 - gs) / sort);
  g = static_cast<int>(std::lround(100 * p1));
  s = static_cast<int>(std::lround(100 * (p2 - p1)));
  m = static_cast<int>(std::lround(100 * (p3 - p2)));
  c = 100 - g - s - m;
  if (c < 0) {  // rounding overshoot goes off the largest share
    // Three roundings add at most 1.5 in all, so c is -1 here and the largest share can absorb it.
    int* big = &g;
    if (s > *big) big = &s;
    if (m > *big) big = &m;
    *big += c;
    c = 0;
  }
}

std::string extract_line(const ExtractLine& e, const std::string& id, const std::string& device,
                         const std::string& cruise, const std::string& date, const std::string& lab,
                         const std::string& description) {
  auto pct = [](int v) { return std::to_string(v); };
  auto real2 = [](double v) { return v == -99 ? std::string("-99") : fmt("%.2f", v); };
  std::string s = fmt("%.5f", e.lat) + "," + fmt("%.5f", e.lon) + "," + std::to_string(e.depth) + "," +
                  fmt("%g", e.top) + "," + fmt("%g", e.base) + "," + id + "," + std::to_string(e.datakey) + "," +
                  device + "," + cruise + "," + date + "," + lab + "," + pct(e.gravel) + "," + pct(e.sand) + "," +
                  pct(e.mud) + "," + pct(e.clay) + "," + real2(e.gs) + "," + real2(e.sort) + ",";
  // The reader looks at the first 140 characters only: every used field must end before that.
  if (s.size() > 140) throw sv::Failure("extract line too long: " + s);
  return s + description;
}

namespace {

// One position yields 1 + repeats + deeper lines in a row. cruise is an index, because the cruise
// vector still grows while stations are added.
struct Station {
  double lat, lon;
  double depth;  // grid depth at the position, m
  int cruise;
  int number;
  bool missing_depth = false;
  int repeats = 0;  // further surface samples at this position
  int deeper = 0;   // deeper intervals of the same core
};

struct Cruise {
  std::string name, device, lab;
  int year, month, day;
};

// The draws pass the lengths of these arrays as literals, so a new entry also needs a new argument
// to below.
const char* const kDevices[] = {"VAN VEEN GRAB", "SHIPEK GRAB", "BOX CORE", "GRAVITY CORE", "PISTON CORE"};
const char* const kLabs[] = {"OSU", "USGS", "SIO", "UW", "NOAA", "HSU"};
const char* const kColours[] = {"olive gray", "greenish gray", "dark gray", "grayish brown", "olive"};

// Phi rises as grains get finer, so the first bound above gs names the class: 2.5 gives fine sand.
// A missing -99 would read as gravel; callers must catch it first.
std::string describe(double gs, Rng& rng) {
  const char* kind = gs < -1  ? "gravel"
                     : gs < 1 ? "coarse sand"
                     : gs < 2 ? "medium sand"
                     : gs < 3 ? "fine sand"
                     : gs < 4 ? "very fine sand"
                     : gs < 6 ? "sandy silt"
                     : gs < 8 ? "clayey silt"
                              : "silty clay";
  return std::string(kColours[rng.below(5)]) + " " + kind;
}

bool in_box(double lat, double lon) { return lat > kLatMin && lat < kLatMax && lon > kLonMin && lon < kLonMax; }

// Positions of the stations of one cruise, in the order taken.
std::vector<std::pair<double, double>> cruise_track(Rng& rng, int want) {
  std::vector<std::pair<double, double>> p;
  // The draw picks the track shape: 40 percent transects, 25 shelf lines, 20 clusters and 15
  // scattered. Positions may be too few, on land or outside the box; the caller filters them and
  // asks for another cruise.
  double u = rng.uniform();
  if (u < 0.4) {  // a transect out from the coast
    double lat = rng.uniform(32.3, 48.7), d = rng.uniform(0.5, 3), dmax = rng.uniform(60, 260);
    while (d < dmax && static_cast<int>(p.size()) < want) {
      double la = lat + rng.normal(0, 0.003);
      p.push_back({la, lon_offshore(la, d)});
      d += rng.uniform(1.5, 6);
    }
  } else if (u < 0.65) {  // a line along the shelf
    double lat = rng.uniform(32.3, 47.5), d = rng.uniform(3, 45), end = lat + rng.uniform(0.4, 2.0);
    while (lat < end && static_cast<int>(p.size()) < want) {
      p.push_back({lat, lon_offshore(lat, d + rng.normal(0, 1.5))});
      lat += rng.uniform(0.015, 0.05);
    }
  } else if (u < 0.85) {  // a cluster round a site of interest
    double lat = rng.uniform(32.3, 48.7);
    double d = std::min(300.0, -40 * std::log(1 - rng.uniform()));
    double lon = lon_offshore(lat, d), sd = rng.uniform(2, 8) / kKmPerDegree;
    int n = std::min(want, 10 + rng.below(30));
    for (int k = 0; k < n; ++k) {
      double la = lat + rng.normal(0, sd);
      p.push_back({la, lon + rng.normal(0, sd / std::cos(la * kPi / 180))});
    }
  } else {  // stations scattered over the basin
    int n = std::min(want, 10 + rng.below(30));
    for (int k = 0; k < n; ++k) {
      double lat = rng.uniform(32.2, 48.8);
      p.push_back({lat, lon_offshore(lat, rng.uniform(0, 450))});
    }
  }
  return p;
}

// How many lines of each kind the extract holds.
struct Targets {
  int deeper, repeats, positions;
};

Targets plan_lines(const Options& opt, Truth& t) {
  const int n_lines = opt.samples;
  t.lines = n_lines;
  t.outside = std::max(3, n_lines * 2 / 100);
  t.key_zero = std::max(2, n_lines * 2 / 100);
  t.gs_missing = std::max(2, n_lines * 3 / 100);
  int deeper_target = std::max(2, n_lines * 5 / 100);
  int repeat_target = std::max(2, n_lines * 4 / 100);
  int mess = t.outside + t.key_zero + t.gs_missing;
  int n_positions = n_lines - mess - deeper_target - repeat_target;
  if (n_positions < 10) throw sv::Failure("too few samples asked for");
  return {deeper_target, repeat_target, n_positions};
}

// Stations, cruise by cruise, at sea inside the box and clear of grid holes.
void place_stations(Rng& rng, const Bathymetry& bathy, int n_positions, std::vector<Cruise>& cruises,
                    std::vector<Station>& st) {
  std::set<std::pair<long long, long long>> taken;
  while (static_cast<int>(st.size()) < n_positions) {
    int c = static_cast<int>(cruises.size());
    int year = 1962 + rng.below(34);
    char name[32];
    std::snprintf(name, sizeof name, "%c%02d-%d", "WYSLB"[rng.below(5)], year % 100, 1 + rng.below(9));
    cruises.push_back({name, kDevices[rng.below(5)], kLabs[rng.below(6)], year, 1 + rng.below(12), 1 + rng.below(28)});
    int number = 0;
    for (auto [lat, lon] : cruise_track(rng, n_positions - static_cast<int>(st.size()))) {
      lat = round_to(lat, 1e-5);
      lon = round_to(lon, 1e-5);
      if (!in_box(lat, lon)) continue;
      double depth = bathy.depth(lat, lon);
      if (!(depth >= 5)) continue;  // on land, too shallow, or next to a hole
      std::pair<long long, long long> key{std::llround(lat * 1e5), std::llround(lon * 1e5)};
      if (!taken.insert(key).second) continue;
      st.push_back({lat, lon, depth, c, ++number});
    }
  }
}

// The mess of a real extract: repeated casts, deeper intervals, depths not
// recorded.
void add_mess(Rng& rng, std::vector<Station>& st, Truth& t, const Targets& want) {
  for (int k = 0; k < want.repeats;) {
    Station& s = st[rng.below(t.positions)];
    int r = std::min(want.repeats - k, 1 + rng.below(2));
    s.repeats += r;
    k += r;
  }
  for (int k = 0; k < want.deeper;) {
    Station& s = st[rng.below(t.positions)];
    if (s.deeper) continue;
    int r = std::min(want.deeper - k, 1 + rng.below(3));
    s.deeper = r;
    k += r;
  }
  for (auto& s : st)
    if (rng.uniform() < 0.05) s.missing_depth = true;
  t.repeats = want.repeats;
  t.deeper = want.deeper;
}

std::string date_of(const Cruise& c) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d/%02d/%02d", c.year, c.month, c.day);
  return std::string(b);
}

// Lines of the extract, each with its description drawn, and the next data
// key.
struct LineMaker {
  Rng& rng;
  int key = 1000;

  std::string make(ExtractLine e, const Cruise& c, const std::string& id, std::string remark) {
    std::string desc = e.gs == -99 ? "not analysed" : describe(e.gs, rng);
    desc += "," + remark;                  // 18 commas: the remark closes every line
    if (rng.uniform() < 0.3) desc += ",";  // and some rows carry one more, empty, field
    return extract_line(e, id, c.device, c.name, date_of(c), c.lab, desc);
  }
  void composition(ExtractLine& e) {
    e.sort = std::clamp(0.6 + 0.18 * std::abs(e.gs - 3.5) + rng.normal(0, 0.1), 0.35, 3.5);
    fractions(e.gs, e.sort, e.gravel, e.sand, e.mud, e.clay);
    if (rng.uniform() < 0.03) e.gravel = e.sand = e.mud = e.clay = -99;
    if (rng.uniform() < 0.03) e.sort = -99;
  }
};

// The lines of one station: its surface sample and repeats, then its deeper
// intervals.
void station_lines(const Station& s, const Cruise& c, double field, Truth& t, double noise_sd, LineMaker& lm,
                   std::vector<std::string>& lines) {
  Rng& rng = lm.rng;
  char id[40];
  std::snprintf(id, sizeof id, "%s-%03d", c.name.c_str(), s.number);
  double mean = t.trend_a + t.trend_b * s.depth + field;
  int recorded = s.missing_depth ? -99 : static_cast<int>(std::lround(s.depth * (1 + rng.normal(0, 0.01))));
  if (s.missing_depth) ++t.depth_missing;
  for (int r = 0; r <= s.repeats; ++r) {
    ExtractLine e{s.lat, s.lon, recorded, 0, 1, ++lm.key, 0, 0, 0, 0, round_to(mean + rng.normal(0, noise_sd), 0.01),
                  0};
    lm.composition(e);
    lines.push_back(lm.make(e, c, r ? tag((std::string(id) + "R").c_str(), r) : std::string(id),
                            s.missing_depth ? "depth not recorded"
                            : r             ? "repeat cast"
                                            : ""));
  }
  for (int d = 1; d <= s.deeper; ++d) {
    double top = 10.0 * d + rng.below(10);
    ExtractLine e{
        s.lat, s.lon, recorded, top, top + 5, ++lm.key, 0, 0, 0, 0, round_to(mean + 0.4 * d + rng.normal(0, 0.6), 0.01),
        0};
    lm.composition(e);
    lines.push_back(lm.make(e, c, tag((std::string(id) + "-").c_str(), d), "subsample"));
  }
}

// Lines off the chart, some on its edge.
void outside_lines(const Truth& t, const Cruise& odd, LineMaker& lm, std::vector<std::string>& drop) {
  Rng& rng = lm.rng;
  for (int k = 0; k < t.outside; ++k) {
    double lat, lon;
    switch (k % 4) {
      case 0:
        lat = kLatMin - rng.uniform(0, 0.5), lon = lon_offshore(32.2, rng.uniform(5, 200));
        break;
      case 1:
        lat = kLatMax + rng.uniform(0, 0.4), lon = rng.uniform(-129, -126);
        break;
      case 2:
        lat = rng.uniform(35, 47), lon = kLonMin - rng.uniform(0.01, 0.8);
        break;
      default:
        lat = kLatMin, lon = lon_offshore(32.2, rng.uniform(5, 100));
        break;  // on the edge
    }
    ExtractLine e{round_to(lat, 1e-5),
                  round_to(lon, 1e-5),
                  3000 + rng.below(1000),
                  0,
                  1,
                  ++lm.key,
                  0,
                  0,
                  0,
                  0,
                  round_to(t.trend_a + t.trend_b * 3500 + rng.normal(0, 1), 0.01),
                  0};
    lm.composition(e);
    drop.push_back(lm.make(e, odd, tag("X", k), "off chart"));
  }
}

// Lines that sampletab must drop: off the chart, withdrawn (data key 0), and
// not yet analysed.
std::vector<std::string> dropped_lines(const std::vector<Station>& st, const Truth& t, const Cruise& odd,
                                       LineMaker& lm) {
  Rng& rng = lm.rng;
  std::vector<std::string> drop;
  outside_lines(t, odd, lm, drop);
  auto random_station = [&] {
    const Station& s = st[rng.below(t.positions)];
    return ExtractLine{s.lat, s.lon, static_cast<int>(std::lround(s.depth)), 0, 1, 0, 0, 0, 0, 0, 0, 0};
  };
  for (int k = 0; k < t.key_zero; ++k) {
    ExtractLine e = random_station();
    e.gs = round_to(t.trend_a + rng.normal(2, 1.5), 0.01);
    lm.composition(e);
    drop.push_back(lm.make(e, odd, tag("K", k), "withdrawn"));
  }
  for (int k = 0; k < t.gs_missing; ++k) {
    ExtractLine e = random_station();
    e.datakey = ++lm.key;
    e.gs = -99;
    e.sort = -99;
    e.gravel = e.sand = e.mud = e.clay = -99;
    drop.push_back(lm.make(e, odd, tag("M", k), "awaiting analysis"));
  }
  return drop;
}

// Each dropped line goes before a line that starts a station, never inside
// the run of lines of one position; the file then holds them all.
void write_lines(const Options& opt, const std::vector<Station>& st, const std::vector<std::string>& lines,
                 const std::vector<std::string>& drop, Rng& rng) {
  std::vector<size_t> starts;
  size_t at = 0;
  for (auto& s : st) {
    starts.push_back(at);
    at += 1 + s.repeats + s.deeper;
  }
  std::vector<std::vector<std::string>> before(lines.size() + 1);
  for (auto& d : drop) before[starts[rng.below(static_cast<int>(starts.size()))]].push_back(d);

  sv::OutputFile f(opt.out + "/PAC_EXT.TXT");
  f.out() << "LAT,LON,DEPTH_M,TOP_CM,BASE_CM,SAMPLE_ID,DATA_KEY,DEVICE,CRUISE,DATE,LAB,GRAVEL,SAND,MUD,CLAY,"
             "MEAN_PHI,SORT_PHI,DESCRIPTION,REMARK\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    for (auto& d : before[k]) f.out() << d << "\n";
    f.out() << lines[k] << "\n";
  }
  f.commit();
}

}  // namespace

void write_extract(const Options& opt, Truth& t, const Bathymetry& bathy, Rng& rng, StationField& sf) {
  const Targets want = plan_lines(opt, t);
  std::vector<Cruise> cruises;
  std::vector<Station> st;
  place_stations(rng, bathy, want.positions, cruises, st);
  t.positions = static_cast<int>(st.size());
  add_mess(rng, st, t, want);

  // Grain size: depth trend plus a von Karman field plus white noise.
  std::vector<double> la, lo;
  for (auto& s : st) la.push_back(s.lat), lo.push_back(s.lon);
  std::vector<double> field = simulate_field(la, lo, t.grain, rng);
  sf = {la, lo, field};
  const double noise_sd = std::sqrt(t.grain.n2);

  LineMaker lm{rng};
  std::vector<std::string> lines;
  for (size_t k = 0; k < st.size(); ++k) station_lines(st[k], cruises[st[k].cruise], field[k], t, noise_sd, lm, lines);
  const std::vector<std::string> drop = dropped_lines(st, t, cruises[0], lm);
  write_lines(opt, st, lines, drop, rng);
}

}  // namespace demo
