// Demo data for the suite: a raw seabed-sample extract off the west coast of
// North America, the bathymetry grid under it, and a set of scattered samples
// for gridkrig, all drawn from known models so that a run of the pipeline can
// be checked against the truth.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace demo {

// Deterministic random numbers. mt19937_64's sequence is fixed by the C++
// standard; the conversions to uniform and normal numbers are our own, so the
// data are the same with every standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  double uniform();  // [0, 1)
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n);  // 0 .. n-1
  double normal();   // standard normal, Box-Muller
  double normal(double mean, double sd) { return mean + sd * normal(); }

 private:
  std::mt19937_64 g_;
  double spare_ = 0;
  bool have_spare_ = false;
};

// Von Karman covariance model with white noise: C(0) = N2 + H2 and, at lag
// h > 0, C(h) = H2 * r^nu K_nu(r) / G0(nu) with r = Ko*h, G0(nu) = Gamma(nu) 2^(nu-1).
struct VonKarman {
  double n2, h2, ko, nu;
};

// r^nu K_nu(r) / G0(nu): 1 at r = 0, falling towards 0 (double precision).
double vk_correlation(double r, double nu);

// Distance in km on the flat-earth approximation the suite's programs use:
// 1000/9 km per degree, longitudes shortened by the cosine of the mean latitude.
double flat_km(double lat1, double lon1, double lat2, double lon2);

// One draw of a zero-mean Gaussian field with covariance H2 * vk_correlation
// at the given positions (Cholesky factor of the full covariance matrix).
std::vector<double> simulate_field(const std::vector<double>& lat, const std::vector<double>& lon, double h2, double ko,
                                   double nu, Rng& rng);

// ESRI ASCII grid of integer elevations (negative below sea level).
struct Bathymetry {
  int ncols = 0, nrows = 0;
  double lonmin = 0, latmin = 0, cell = 0;
  int nodata = -9999;
  std::vector<int> z;  // row j (south to north) times ncols plus column i, 0-based
  int at(int i, int j) const { return z[static_cast<size_t>(j) * ncols + i]; }
  // Water depth in m by bilinear interpolation in the cell holding the point;
  // NaN outside the grid or next to a nodata node.
  double depth(double lat, double lon) const;
};

// Longitude of the coastline at a latitude inside the box.
double coast_lon(double lat);
Bathymetry make_bathymetry(double cell, Rng& rng);

struct Options {
  std::string out = ".";
  std::string krig_path;  // default: <out>/../atl.dir/li_map.dir/lishelf_rc.xyzgr
  uint64_t seed = 19740613;
  int samples = 3000;       // data lines of PAC_EXT.TXT
  int krig_samples = 3000;  // lines of the gridkrig input
  double cell = 0.025;      // bathymetry node spacing, degrees
  bool small = false;
  // The grain-size model; the demo's default when not set.
  bool model_set = false;
  VonKarman model{0, 0, 0, 0};
  // Positions (lon, lat) at which to write the true mean grain size, and
  // the file for it; nothing when the file is empty.
  std::vector<std::pair<double, double>> field_at;
  std::string field_out;
};

// The true models and what was written, for the demo's comparison.
struct Truth {
  VonKarman grain{0.20, 0.80, 0.15, 0.50};
  double trend_a = 1.8, trend_b = 0.0011;  // gs = a + b*depth + field + noise
  double rounding = 0.1 * 0.1 / 12;        // the sample table keeps one decimal of gs
  VonKarman krig{0, 0.5625, 0.22, 0.5};    // gridkrig's own model; s is per sample
  int lines = 0, outside = 0, key_zero = 0, gs_missing = 0, deeper = 0, repeats = 0, depth_missing = 0, positions = 0;
  int krig_lines = 0, krig_duplicates = 0;
};

// One draw at the positions q of the field known to be z at the positions
// s: Gaussian with covariance h2 * vk_correlation, conditioned on z (the
// same field that simulate_field drew at s, now evaluated elsewhere).
std::vector<double> conditional_field(const std::vector<double>& slat, const std::vector<double>& slon,
                                      const std::vector<double>& z, const std::vector<double>& qlat,
                                      const std::vector<double>& qlon, double h2, double ko, double nu, Rng& rng);

// Writes PAC_EXT.TXT, pac_bathy.asc, truth.txt and krig_truth.txt into
// options.out and the gridkrig input at options.krig_path; with field_out,
// also the true mean grain size (trend at the model depth plus the field,
// without noise) at the positions of field_at: "lon lat value" lines, NaN
// where the model seafloor has no depth.
Truth generate(const Options& options);

// Pieces exposed for the tests.
struct ExtractLine {
  double lat, lon;
  int depth;  // -99 when missing
  double top, base;
  int datakey;
  int gravel, sand, mud, clay;
  double gs, sort;  // -99 when missing
};
std::string extract_line(const ExtractLine& e, const std::string& id, const std::string& device,
                         const std::string& cruise, const std::string& date, const std::string& lab,
                         const std::string& description);

}  // namespace demo
