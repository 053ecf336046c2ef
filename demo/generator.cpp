#include "generator.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <set>
#include <utility>

#include "console/failure.h"
#include "console/outfile.h"

namespace demo {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kKmPerDegree = 1000.0 / 9.0;

// The fixed box of the sample table and gridkrig's fixed region.
constexpr double kLatMin = 32, kLatMax = 49, kLonMin = -127, kLonMax = -116;
constexpr double kKrigXmin = -73.9, kKrigXmax = -71.6, kKrigYmin = 39.95, kKrigYmax = 41.1;

double round_to(double v, double unit) { return std::round(v / unit) * unit; }

// Piecewise linear through (x, y) nodes in increasing x, constant beyond the ends.
double interp(const std::vector<std::pair<double, double>>& t, double x) {
  if (x <= t.front().first) return t.front().second;
  if (x >= t.back().first) return t.back().second;
  size_t k = 1;
  while (t[k].first < x) ++k;
  double f = (x - t[k - 1].first) / (t[k].first - t[k - 1].first);
  return t[k - 1].second + f * (t[k].second - t[k - 1].second);
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// A letter and a number ("R2", "X17"), built without string concatenation.
std::string tag(const char* prefix, int n) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%d", prefix, n);
  return b;
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
}  // namespace

// ---------------------------------------------------------------- numbers

double Rng::uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }

int Rng::below(int n) { return std::min(n - 1, static_cast<int>(uniform() * n)); }

double Rng::normal() {
  if (have_spare_) {
    have_spare_ = false;
    return spare_;
  }
  double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
  double u2 = uniform();
  double r = std::sqrt(-2.0 * std::log(u1));
  spare_ = r * std::sin(2 * kPi * u2);
  have_spare_ = true;
  return r * std::cos(2 * kPi * u2);
}

double vk_correlation(double r, double nu) {
  if (r <= 0) return 1.0;
  // Beyond r = 60 the value is below 1e-25: zero keeps the matrix sparse-ish
  // in effect and avoids underflow noise in the Bessel routine.
  if (r > 60) return 0.0;
  double g0 = std::tgamma(nu) * std::pow(2.0, nu - 1);
  return std::pow(r, nu) * std::cyl_bessel_k(nu, r) / g0;
}

double flat_km(double lat1, double lon1, double lat2, double lon2) {
  double c = std::cos((lat1 + lat2) * 0.5 * kPi / 180);
  double dy = (lat2 - lat1) * kKmPerDegree;
  double dx = (lon2 - lon1) * kKmPerDegree * c;
  return std::sqrt(dx * dx + dy * dy);
}

std::vector<double> simulate_field(const std::vector<double>& lat, const std::vector<double>& lon, double h2, double ko,
                                   double nu, Rng& rng) {
  const Eigen::Index n = static_cast<Eigen::Index>(lat.size());
  Eigen::MatrixXd c(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    // A relative jitter of 1e-10 on the diagonal keeps the factorisation
    // stable for near-coincident points without changing the statistics.
    c(i, i) = h2 * (1 + 1e-10);
    for (Eigen::Index j = 0; j < i; ++j)
      c(i, j) = h2 * vk_correlation(ko * flat_km(lat[i], lon[i], lat[j], lon[j]), nu);
  }
  Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> llt(c);
  if (llt.info() != Eigen::Success) throw sv::Failure("covariance matrix is not positive definite");
  Eigen::VectorXd w(n);
  for (Eigen::Index i = 0; i < n; ++i) w(i) = rng.normal();
  Eigen::VectorXd z = llt.matrixL() * w;
  return std::vector<double>(z.data(), z.data() + n);
}

std::vector<double> conditional_field(const std::vector<double>& slat, const std::vector<double>& slon,
                                      const std::vector<double>& z, const std::vector<double>& qlat,
                                      const std::vector<double>& qlon, double h2, double ko, double nu, Rng& rng) {
  const Eigen::Index n = static_cast<Eigen::Index>(slat.size()), m = static_cast<Eigen::Index>(qlat.size());
  if (m == 0) return {};
  Eigen::MatrixXd c(n, n);
  for (Eigen::Index i = 0; i < n; ++i) {
    c(i, i) = h2 * (1 + 1e-10);  // as simulate_field has it
    for (Eigen::Index j = 0; j < i; ++j)
      c(i, j) = c(j, i) = h2 * vk_correlation(ko * flat_km(slat[i], slon[i], slat[j], slon[j]), nu);
  }
  Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> llt(c);
  if (llt.info() != Eigen::Success) throw sv::Failure("covariance matrix is not positive definite");
  Eigen::MatrixXd a(n, m);
  for (Eigen::Index q = 0; q < m; ++q)
    for (Eigen::Index i = 0; i < n; ++i)
      a(i, q) = h2 * vk_correlation(ko * flat_km(slat[i], slon[i], qlat[q], qlon[q]), nu);
  llt.matrixL().solveInPlace(a);  // L^-1 C(s, q)
  Eigen::VectorXd zs = Eigen::Map<const Eigen::VectorXd>(z.data(), n);
  llt.matrixL().solveInPlace(zs);
  const Eigen::VectorXd mean = a.transpose() * zs;
  Eigen::MatrixXd s(m, m);
  for (Eigen::Index q = 0; q < m; ++q) {
    s(q, q) = h2;
    for (Eigen::Index r = 0; r < q; ++r)
      s(q, r) = s(r, q) = h2 * vk_correlation(ko * flat_km(qlat[q], qlon[q], qlat[r], qlon[r]), nu);
  }
  s.noalias() -= a.transpose() * a;
  // The conditional covariance is nearly singular where positions are near
  // stations; a little on the diagonal lets it factorise.
  for (double jitter = 1e-8;; jitter *= 10) {
    Eigen::MatrixXd sj = s;
    sj.diagonal().array() += h2 * jitter;
    Eigen::LLT<Eigen::MatrixXd, Eigen::Lower> cond(sj);
    if (cond.info() == Eigen::Success) {
      Eigen::VectorXd w(m);
      for (Eigen::Index q = 0; q < m; ++q) w(q) = rng.normal();
      const Eigen::VectorXd f = mean + cond.matrixL() * w;
      return std::vector<double>(f.data(), f.data() + m);
    }
    if (jitter > 1e-3) throw sv::Failure("conditional covariance is not positive definite");
  }
}

// ---------------------------------------------------------------- bathymetry

namespace {
// A rough trace of the coast from northern Baja California to Vancouver Island.
const std::vector<std::pair<double, double>>& coast() {
  static const std::vector<std::pair<double, double>> c = {
      {32.0, -116.85}, {32.7, -117.25}, {33.5, -117.75}, {34.0, -118.45}, {34.4, -119.6},  {34.45, -120.45},
      {35.0, -120.65}, {35.7, -121.3},  {36.6, -121.9},  {37.2, -122.4},  {37.8, -122.55}, {38.3, -123.05},
      {39.0, -123.7},  {39.8, -123.85}, {40.4, -124.4},  {41.0, -124.15}, {42.0, -124.25}, {42.8, -124.55},
      {43.5, -124.25}, {44.5, -124.1},  {45.5, -123.95}, {46.3, -124.05}, {47.0, -124.2},  {47.9, -124.65},
      {48.4, -124.72}, {49.0, -125.8}};
  return c;
}
}  // namespace

double coast_lon(double lat) { return interp(coast(), lat); }

namespace {
// Distance in km to the coast trace (extended north and south along its end
// segments), negative on land.
double offshore_km(double lat, double lon) {
  const auto& c = coast();
  double best = 1e300;
  const double k = kKmPerDegree * std::cos(lat * kPi / 180);
  for (size_t s = 0; s + 1 < c.size(); ++s) {
    // Local km coordinates with the point at the origin.
    double ax = (c[s].second - lon) * k, ay = (c[s].first - lat) * kKmPerDegree;
    double bx = (c[s + 1].second - lon) * k, by = (c[s + 1].first - lat) * kKmPerDegree;
    double ex = bx - ax, ey = by - ay;
    double t = -(ax * ex + ay * ey) / (ex * ex + ey * ey);
    if (s > 0) t = std::max(t, 0.0);
    if (s + 2 < c.size()) t = std::min(t, 1.0);
    double px = ax + t * ex, py = ay + t * ey;
    best = std::min(best, std::sqrt(px * px + py * py));
  }
  return lon < coast_lon(lat) ? best : -best;
}
double lon_offshore(double lat, double d_km) {
  return coast_lon(lat) - d_km / (kKmPerDegree * std::cos(lat * kPi / 180));
}

struct Seamount {
  double lat, lon, height, radius_km;
};

// Elevation in m of the model seafloor: shelf, slope and abyssal plain, with
// some texture and a few seamounts; land rises gently behind the coast.
double model_elevation(double lat, double lon, const std::vector<Seamount>& mounts) {
  double d = offshore_km(lat, lon);
  if (d < 0) return std::min(1800.0, 30 - 12 * d) + 150 * std::sin(lat * 3) * std::cos(lon * 4);
  double shelf = std::max(8.0, 25 + 20 * std::sin((lat - 32) * 0.9));
  double slope = 50 + 20 * std::cos(lat);
  double depth;
  if (d < shelf) {
    depth = 5 + 145 * std::pow(d / shelf, 1.2);
  } else if (d < shelf + slope) {
    double t = (d - shelf) / slope;
    depth = 150 + 2650 * t * t * (3 - 2 * t);
  } else {
    depth = 2800 + 1500 * (1 - std::exp(-(d - shelf - slope) / 250));
  }
  if (depth > 200) depth += 60 * std::sin(lat * 5.1 + lon * 1.7) * std::cos(lon * 6.3);
  double plain = depth;
  for (const auto& m : mounts) {
    double h = flat_km(lat, lon, m.lat, m.lon) / m.radius_km;
    depth -= m.height * std::exp(-h * h);
  }
  // Seamounts stand on the plain and stay well below the sea surface.
  if (plain > 2000) depth = std::max(depth, 400.0);
  return -depth;
}
}  // namespace

Bathymetry make_bathymetry(double cell, Rng& rng) {
  Bathymetry b;
  b.cell = cell;
  b.lonmin = kLonMin;
  b.latmin = kLatMin;
  b.ncols = static_cast<int>(std::lround((kLonMax - kLonMin) / cell)) + 1;
  b.nrows = static_cast<int>(std::lround((kLatMax - kLatMin) / cell)) + 1;
  std::vector<Seamount> mounts;
  for (int k = 0; k < 5; ++k) {
    double lat = rng.uniform(33, 48);
    mounts.push_back({lat, lon_offshore(lat, rng.uniform(200, 400)), rng.uniform(1000, 2200), rng.uniform(8, 20)});
  }
  b.z.resize(static_cast<size_t>(b.ncols) * b.nrows);
  for (int j = 0; j < b.nrows; ++j)
    for (int i = 0; i < b.ncols; ++i)
      b.z[static_cast<size_t>(j) * b.ncols + i] =
          static_cast<int>(std::lround(model_elevation(b.latmin + j * cell, b.lonmin + i * cell, mounts)));
  // Holes in the survey: a small patch and a few single nodes in deep water.
  auto hole = [&](double lat, double lon) {
    int i = static_cast<int>(std::lround((lon - b.lonmin) / cell));
    int j = static_cast<int>(std::lround((lat - b.latmin) / cell));
    if (i >= 0 && i < b.ncols && j >= 0 && j < b.nrows) b.z[static_cast<size_t>(j) * b.ncols + i] = b.nodata;
  };
  for (int di = 0; di < 3; ++di)
    for (int dj = 0; dj < 2; ++dj) hole(44.0 + dj * cell, -126.4 + di * cell);
  for (int k = 0; k < 4; ++k) {
    double lat = rng.uniform(33, 48);
    hole(lat, lon_offshore(lat, rng.uniform(250, 500)));
  }
  return b;
}

double Bathymetry::depth(double lat, double lon) const {
  double fx = (lon - lonmin) / cell, fy = (lat - latmin) / cell;
  if (fx < 0 || fy < 0) return NAN;
  int i = static_cast<int>(fx), j = static_cast<int>(fy);
  if (i > ncols - 2 || j > nrows - 2) return NAN;
  int b1 = at(i, j), b2 = at(i + 1, j), b3 = at(i, j + 1), b4 = at(i + 1, j + 1);
  if (b1 == nodata || b2 == nodata || b3 == nodata || b4 == nodata) return NAN;
  double dx = fx - i, dy = fy - j;
  double z = (1 - dx) * (1 - dy) * b1 + dx * (1 - dy) * b2 + (1 - dx) * dy * b3 + dx * dy * b4;
  return -z;
}

// ---------------------------------------------------------------- extract lines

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

const char* const kDevices[] = {"VAN VEEN GRAB", "SHIPEK GRAB", "BOX CORE", "GRAVITY CORE", "PISTON CORE"};
const char* const kLabs[] = {"OSU", "USGS", "SIO", "UW", "NOAA", "HSU"};
const char* const kColours[] = {"olive gray", "greenish gray", "dark gray", "grayish brown", "olive"};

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

// Gravel, sand, mud and clay percentages of a normal grain-size distribution
// in phi with the given mean and sorting, summing to 100.
void fractions(double gs, double sort, int& g, int& s, int& m, int& c) {
  double p1 = normal_cdf((-1 - gs) / sort), p2 = normal_cdf((4 - gs) / sort), p3 = normal_cdf((8 - gs) / sort);
  g = static_cast<int>(std::lround(100 * p1));
  s = static_cast<int>(std::lround(100 * (p2 - p1)));
  m = static_cast<int>(std::lround(100 * (p3 - p2)));
  c = 100 - g - s - m;
  if (c < 0) {  // rounding overshoot goes off the largest share
    int* big = &g;
    if (s > *big) big = &s;
    if (m > *big) big = &m;
    *big += c;
    c = 0;
  }
}

bool in_box(double lat, double lon) { return lat > kLatMin && lat < kLatMax && lon > kLonMin && lon < kLonMax; }

// Positions of the stations of one cruise, in the order taken.
std::vector<std::pair<double, double>> cruise_track(Rng& rng, int want) {
  std::vector<std::pair<double, double>> p;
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

}  // namespace

// ---------------------------------------------------------------- the whole set

namespace {

void write_bathymetry(const Bathymetry& b, const std::string& path) {
  sv::OutputFile f(path);
  auto& o = f.out();
  o << "ncols " << b.ncols << "\nnrows " << b.nrows << "\nxllcorner " << fmt("%.3f", b.lonmin) << "\nyllcorner "
    << fmt("%.3f", b.latmin) << "\ncellsize " << fmt("%.4f", b.cell) << "\nnodata_value " << b.nodata << "\n";
  for (int j = b.nrows - 1; j >= 0; --j) {
    for (int i = 0; i < b.ncols; ++i) o << (i ? " " : "") << b.at(i, j);
    o << "\n";
  }
  f.commit();
}

// The grain-size field drawn at the stations, for the truth elsewhere.
struct StationField {
  std::vector<double> lat, lon, field;
};

void write_extract(const Options& opt, Truth& t, const Bathymetry& bathy, Rng& rng, StationField& sf) {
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

  // Stations, cruise by cruise, at sea inside the box and clear of grid holes.
  std::vector<Cruise> cruises;
  std::vector<Station> st;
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
  t.positions = static_cast<int>(st.size());

  // The mess of a real extract.
  for (int k = 0; k < repeat_target;) {
    Station& s = st[rng.below(t.positions)];
    int r = std::min(repeat_target - k, 1 + rng.below(2));
    s.repeats += r;
    k += r;
  }
  for (int k = 0; k < deeper_target;) {
    Station& s = st[rng.below(t.positions)];
    if (s.deeper) continue;
    int r = std::min(deeper_target - k, 1 + rng.below(3));
    s.deeper = r;
    k += r;
  }
  for (auto& s : st)
    if (rng.uniform() < 0.05) s.missing_depth = true;
  t.repeats = repeat_target;
  t.deeper = deeper_target;

  // Grain size: depth trend plus a von Karman field plus white noise.
  std::vector<double> la, lo;
  for (auto& s : st) la.push_back(s.lat), lo.push_back(s.lon);
  std::vector<double> field = simulate_field(la, lo, t.grain.h2, t.grain.ko, t.grain.nu, rng);
  sf = {la, lo, field};
  const double noise_sd = std::sqrt(t.grain.n2);

  std::vector<std::string> lines;
  int key = 1000;
  auto date_of = [](const Cruise& c) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d", c.year, c.month, c.day);
    return std::string(b);
  };
  auto make = [&](ExtractLine e, const Cruise& c, const std::string& id, std::string remark) {
    std::string desc = e.gs == -99 ? "not analysed" : describe(e.gs, rng);
    desc += "," + remark;                  // 18 commas: the remark closes every line
    if (rng.uniform() < 0.3) desc += ",";  // and some rows carry one more, empty, field
    return extract_line(e, id, c.device, c.name, date_of(c), c.lab, desc);
  };
  auto composition = [&](ExtractLine& e) {
    e.sort = std::clamp(0.6 + 0.18 * std::abs(e.gs - 3.5) + rng.normal(0, 0.1), 0.35, 3.5);
    fractions(e.gs, e.sort, e.gravel, e.sand, e.mud, e.clay);
    if (rng.uniform() < 0.03) e.gravel = e.sand = e.mud = e.clay = -99;
    if (rng.uniform() < 0.03) e.sort = -99;
  };

  for (size_t k = 0; k < st.size(); ++k) {
    const Station& s = st[k];
    const Cruise& c = cruises[s.cruise];
    char id[40];
    std::snprintf(id, sizeof id, "%s-%03d", c.name.c_str(), s.number);
    double mean = t.trend_a + t.trend_b * s.depth + field[k];
    int recorded = s.missing_depth ? -99 : static_cast<int>(std::lround(s.depth * (1 + rng.normal(0, 0.01))));
    if (s.missing_depth) ++t.depth_missing;
    for (int r = 0; r <= s.repeats; ++r) {
      ExtractLine e{s.lat, s.lon, recorded, 0, 1, ++key, 0, 0, 0, 0, round_to(mean + rng.normal(0, noise_sd), 0.01), 0};
      composition(e);
      lines.push_back(make(e, c, r ? tag((std::string(id) + "R").c_str(), r) : std::string(id),
                           s.missing_depth ? "depth not recorded"
                           : r             ? "repeat cast"
                                           : ""));
    }
    for (int d = 1; d <= s.deeper; ++d) {
      double top = 10.0 * d + rng.below(10);
      ExtractLine e{
          s.lat, s.lon, recorded, top, top + 5, ++key, 0, 0, 0, 0, round_to(mean + 0.4 * d + rng.normal(0, 0.6), 0.01),
          0};
      composition(e);
      lines.push_back(make(e, c, tag((std::string(id) + "-").c_str(), d), "subsample"));
    }
  }

  // Lines that sampletab must drop, slipped in between the stations.
  std::vector<std::string> drop;
  const Cruise& odd = cruises[0];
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
                  ++key,
                  0,
                  0,
                  0,
                  0,
                  round_to(t.trend_a + t.trend_b * 3500 + rng.normal(0, 1), 0.01),
                  0};
    composition(e);
    drop.push_back(make(e, odd, tag("X", k), "off chart"));
  }
  auto random_station = [&] {
    const Station& s = st[rng.below(t.positions)];
    return ExtractLine{s.lat, s.lon, static_cast<int>(std::lround(s.depth)), 0, 1, 0, 0, 0, 0, 0, 0, 0};
  };
  for (int k = 0; k < t.key_zero; ++k) {
    ExtractLine e = random_station();
    e.gs = round_to(t.trend_a + rng.normal(2, 1.5), 0.01);
    composition(e);
    drop.push_back(make(e, odd, tag("K", k), "withdrawn"));
  }
  for (int k = 0; k < t.gs_missing; ++k) {
    ExtractLine e = random_station();
    e.datakey = ++key;
    e.gs = -99;
    e.sort = -99;
    e.gravel = e.sand = e.mud = e.clay = -99;
    drop.push_back(make(e, odd, tag("M", k), "awaiting analysis"));
  }
  // Insert each dropped line before a line that starts a station, never
  // inside the run of lines of one position.
  std::vector<size_t> starts;
  {
    size_t at = 0;
    for (auto& s : st) {
      starts.push_back(at);
      at += 1 + s.repeats + s.deeper;
    }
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

// Long Island and the shores of the Sound, as (lon, lat) traces.
double li_south(double x) {
  static const std::vector<std::pair<double, double>> t = {
      {-73.9, 40.57}, {-73.6, 40.58}, {-73.2, 40.63}, {-72.8, 40.72}, {-72.4, 40.83}, {-72.0, 40.96}, {-71.86, 41.07}};
  return interp(t, x);
}
double li_north(double x) {
  static const std::vector<std::pair<double, double>> t = {
      {-73.9, 40.78}, {-73.6, 40.88}, {-73.2, 40.92}, {-72.8, 40.96}, {-72.4, 41.0}, {-72.1, 41.05}, {-71.86, 41.08}};
  return interp(t, x);
}
double mainland(double x) {
  static const std::vector<std::pair<double, double>> t = {{-73.9, 40.95}, {-73.6, 41.0}, {-73.3, 41.12}};
  return interp(t, x);
}
bool li_sea(double x, double y) {
  if (x < kKrigXmin + 0.01 || x > kKrigXmax - 0.01 || y < kKrigYmin + 0.01 || y > kKrigYmax - 0.01) return false;
  if (x < -73.3 && y > mainland(x) - 0.01) return false;
  if (x <= -71.86 && y > li_south(x) - 0.01 && y < li_north(x) + 0.01) return false;
  return true;
}
double li_depth(double x, double y) {
  if (x <= -71.86 && y >= li_north(x)) return 12 + 25 * std::sin(kPi * std::clamp((y - li_north(x)) / 0.2, 0.0, 1.0));
  double ys = x <= -71.86 ? li_south(x) : 41.1;
  return 6 + 55 * std::pow(std::clamp((ys - y) / (ys - kKrigYmin), 0.0, 1.0), 0.8);
}

void write_krig(const Options& opt, Truth& t, Rng& rng) {
  struct P {
    double x, y;
  };
  std::vector<P> p;
  std::set<std::pair<float, float>> taken;  // gridkrig compares positions in single precision
  auto add = [&](double x, double y) {
    x = round_to(x, 1e-5);
    y = round_to(y, 1e-5);
    if (!li_sea(x, y)) return;
    if (!taken.insert({static_cast<float>(x), static_cast<float>(y)}).second) return;
    p.push_back({x, y});
  };
  int n_dup = std::max(2, opt.krig_samples / 100);
  int want = opt.krig_samples - n_dup;
  while (static_cast<int>(p.size()) < want) {
    double u = rng.uniform();
    int room = want - static_cast<int>(p.size());
    if (u < 0.4) {  // a line south from the beach
      double x = rng.uniform(kKrigXmin + 0.02, -71.9), y = li_south(x) - 0.015, step = rng.uniform(0.008, 0.03);
      for (; y > kKrigYmin + 0.01 && room > 0; y -= step, --room) add(x + rng.normal(0, 0.002), y);
    } else if (u < 0.8) {  // a cluster
      double x = rng.uniform(kKrigXmin + 0.05, kKrigXmax - 0.05), y = rng.uniform(kKrigYmin + 0.05, kKrigYmax - 0.05);
      double sd = rng.uniform(0.008, 0.03);
      for (int n = std::min(room, 10 + rng.below(40)); n > 0; --n) add(x + rng.normal(0, sd), y + rng.normal(0, sd));
    } else {
      for (int n = std::min(room, 20); n > 0; --n)
        add(rng.uniform(kKrigXmin, kKrigXmax), rng.uniform(kKrigYmin, kKrigYmax));
    }
  }
  std::vector<double> xs, ys;
  for (auto& q : p) xs.push_back(q.x), ys.push_back(q.y);
  // gridkrig reads x as longitude and y as latitude.
  std::vector<double> field = simulate_field(ys, xs, t.krig.h2, t.krig.ko, t.krig.nu, rng);

  std::vector<int> order;  // sample index of each line; a second line of one position is a duplicate
  for (int k = 0; k < static_cast<int>(p.size()); ++k) order.push_back(k);
  for (int k = 0; k < n_dup; ++k) {
    int at = 1 + rng.below(static_cast<int>(order.size()) - 1);
    order.insert(order.begin() + at, order[at - 1]);
  }
  t.krig_lines = static_cast<int>(order.size());
  t.krig_duplicates = n_dup;

  std::string path = opt.krig_path.empty() ? opt.out + "/../atl.dir/li_map.dir/lishelf_rc.xyzgr" : opt.krig_path;
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir);
  sv::OutputFile f(path);
  sv::OutputFile g(opt.out + "/krig_truth.txt");
  g.out() << "# x y true z of each distinct sample, in the order of the gridkrig input\n";
  std::vector<bool> seen(p.size());
  for (int k : order) {
    double s = std::clamp(std::exp(rng.normal(std::log(0.25), 0.5)), 0.05, 1.2);
    s = round_to(s, 0.01);
    double z = field[k] + s * rng.normal();
    f.out() << fmt("%.5f", p[k].x) << " " << fmt("%.5f", p[k].y) << " " << fmt("%.1f", li_depth(p[k].x, p[k].y)) << " "
            << fmt("%.3f", z) << " " << fmt("%.2f", s) << "\n";
    if (!seen[k]) {
      seen[k] = true;
      g.out() << fmt("%.5f", p[k].x) << " " << fmt("%.5f", p[k].y) << " " << fmt("%.4f", field[k]) << "\n";
    }
  }
  f.commit();
  g.commit();
}

void write_truth(const Options& opt, const Truth& t) {
  sv::OutputFile f(opt.out + "/truth.txt");
  auto& o = f.out();
  auto v = [&](const char* key, double value, const char* note) {
    o << key << " " << fmt("%.6g", value) << (note[0] ? "   # " : "") << note << "\n";
  };
  const VonKarman& g = t.grain;
  o << "# The models the demo data were drawn from (demo_gen, seed " << opt.seed << ")\n";
  o << "# grain size = trend_a + trend_b * depth + von Karman field + white noise\n";
  v("trend_a", t.trend_a, "phi");
  v("trend_b", t.trend_b, "phi per m of water depth");
  v("N2", g.n2, "white-noise variance");
  v("N2_table", g.n2 + t.rounding, "N2 plus the rounding of gs to 0.1 in the sample table");
  v("H2", g.h2, "variance of the von Karman part");
  v("H", std::sqrt(g.h2), "");
  v("Ko", g.ko, "1/km");
  v("nu", g.nu, "");
  v("lo", std::sqrt((g.nu + 0.5) * 2) * 2 / g.ko, "km, as fitgram reports it");
  v("lines", t.lines, "data lines of PAC_EXT.TXT");
  v("positions", t.positions, "distinct surface positions inside the box");
  v("outside", t.outside, "lines outside the box or on its edge");
  v("key_zero", t.key_zero, "lines with data key 0");
  v("gs_missing", t.gs_missing, "lines with mean grain size -99");
  v("deeper", t.deeper, "deeper intervals (not surface samples)");
  v("repeats", t.repeats, "repeated surface samples, on the line after their position's first");
  v("depth_missing", t.depth_missing, "positions with depth -99 (filled by cull)");
  v("krig_lines", t.krig_lines, "lines of the gridkrig input");
  v("krig_duplicates", t.krig_duplicates, "lines repeating the previous position");
  v("krig_H2", t.krig.h2, "gridkrig's model: C(h) = H2 exp(-Ko h) at nu = 0.5");
  v("krig_Ko", t.krig.ko, "1/km");
  v("krig_nu", t.krig.nu, "");
  f.commit();
}

}  // namespace

Truth generate(const Options& opt) {
  std::filesystem::create_directories(opt.out);
  Truth t;
  if (opt.model_set) t.grain = opt.model;
  // Separate streams, so that a change in one file leaves the others alone.
  Rng rb(opt.seed), rs(opt.seed * 2654435761u + 1), rk(opt.seed * 40503u + 7);
  Bathymetry bathy = make_bathymetry(opt.cell, rb);
  write_bathymetry(bathy, opt.out + "/pac_bathy.asc");
  StationField sf;
  write_extract(opt, t, bathy, rs, sf);
  write_krig(opt, t, rk);
  write_truth(opt, t);
  if (!opt.field_out.empty()) {
    // A stream of its own: asking for the truth changes none of the data.
    Rng rf(opt.seed * 69069u + 3);
    std::vector<double> qlat, qlon;
    for (const auto& [lon, lat] : opt.field_at) qlat.push_back(lat), qlon.push_back(lon);
    const std::vector<double> f =
        conditional_field(sf.lat, sf.lon, sf.field, qlat, qlon, t.grain.h2, t.grain.ko, t.grain.nu, rf);
    sv::OutputFile out(opt.field_out);
    for (size_t k = 0; k < qlat.size(); ++k) {
      const double depth = bathy.depth(qlat[k], qlon[k]);
      out.out() << fmt("%.6f", qlon[k]) << " " << fmt("%.6f", qlat[k]) << " "
                << (std::isnan(depth) ? std::string("NaN") : fmt("%.6f", t.trend_a + t.trend_b * depth + f[k])) << "\n";
    }
    out.commit();
  }
  return t;
}

}  // namespace demo
