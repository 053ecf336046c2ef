// Writes a bathymetry grid "pac_bathy.asc" and a sample table "pac_ext.data"
// of the sizes cull is expected to handle, for timing it.
//   make_cull_data [ncols nrows nsamples]   (default 3000 3000 250000)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A small fixed generator so that every run writes the same files.
struct XorShift {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
};

bool write_grid(const char* path, int ncols, int nrows, double lonmin, double latmin, double llint, XorShift& rng) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "ncols %d\nnrows %d\nxllcorner %.6f\nyllcorner %.6f\ncellsize %.9f\nnodata_value -32768\n", ncols,
               nrows, lonmin, latmin, llint);
  std::string line;
  char num[16];
  for (int r = 0; r < nrows; ++r) {
    line.clear();
    for (int c = 0; c < ncols; ++c) {
      // A shelf to the east, an abyssal plain to the west, a little noise and
      // a few nodata nodes: values of the usual widths.
      const double x = static_cast<double>(c) / ncols, y = static_cast<double>(r) / nrows;
      int v = static_cast<int>(-4500.0 + 4200.0 * x * x + 300.0 * std::sin(12.0 * y) + 40.0 * rng.uniform());
      if (rng.next() % 1000 == 0) v = -32768;
      const int n = std::snprintf(num, sizeof num, c ? " %d" : "%d", v);
      line.append(num, static_cast<size_t>(n));
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return false;
  }
  return std::fclose(f) == 0;
}

bool write_table(const char* path, long nsamples, double lonmin, double latmin, double width, double height,
                 XorShift& rng) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "\"lat\", \"lon\", \"depth\", \"top\", \"base\", \"g\", \"s\", \"m\", \"c\", \"gs\", \"sort\"\n");
  double lat = 0, lon = 0;
  for (long k = 0; k < nsamples; ++k) {
    // About one sample in five repeats the position before it.
    if (k == 0 || rng.next() % 5 != 0) {
      lat = latmin + height * rng.uniform();
      lon = lonmin + width * rng.uniform();
    }
    const int depth = rng.next() % 3 == 0 ? -99 : static_cast<int>(100 + rng.next() % 4000);
    const int g = static_cast<int>(rng.next() % 10), s = static_cast<int>(rng.next() % 60);
    const int m = rng.next() % 7 == 0 ? -99 : static_cast<int>(rng.next() % 40);
    const int c = 100 - g - s - (m < 0 ? 0 : m);
    const double gs = 1.0 + 8.0 * rng.uniform(), sort = rng.next() % 4 == 0 ? -99.0 : 0.5 + 2.0 * rng.uniform();
    std::fprintf(f, "%8.5f, %10.5f, %4d, %6.2f, %6.2f, %3d, %3d, %3d, %3d, %5.1f, %5.1f\n", lat, lon, depth, 0.0,
                 1.0 + (rng.next() % 2) * 0.5, g, s, m, c, gs, sort);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int ncols = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int nrows = argc > 2 ? std::atoi(argv[2]) : 3000;
  const long nsamples = argc > 3 ? std::atol(argv[3]) : 250000;
  if (ncols < 2 || nrows < 2 || nsamples < 0) {
    std::fprintf(stderr, "usage: make_cull_data [ncols nrows nsamples]\n");
    return 2;
  }
  // The box of the sample table, 32..49 N and 127..116 W, covered by the grid.
  const double lonmin = -127.0, latmin = 32.0, llint = 17.0 / (nrows - 1);
  XorShift rng;
  if (!write_grid("pac_bathy.asc", ncols, nrows, lonmin, latmin, llint, rng)) {
    std::perror("pac_bathy.asc");
    return 1;
  }
  if (!write_table("pac_ext.data", nsamples, lonmin, latmin, llint * (ncols - 1), 17.0, rng)) {
    std::perror("pac_ext.data");
    return 1;
  }
  return 0;
}
