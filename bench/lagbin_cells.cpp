// The yardstick for lagbin's pair loop: the plain way to bin sample pairs by
// distance, a cell list with cells one maximum lag wide and every pair of
// neighbouring cells visited with the same flat-earth distance, on all cores.
// Usage: lagbin_cells table xlmax nbin [threads]; prints per bin its number,
// pair count and mean half squared difference.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) return std::fprintf(stderr, "usage: lagbin_cells table xlmax nbin [threads]\n"), 2;
  FILE* f = std::fopen(argv[1], "r");
  if (!f) return std::perror(argv[1]), 1;
  const float xlmax = std::strtof(argv[2], nullptr), xbi = xlmax / std::atoi(argv[3]);
  const int nbin = std::atoi(argv[3]);
  const unsigned nt = argc > 4 ? std::atoi(argv[4]) : std::thread::hardware_concurrency();
  std::vector<double> lat, lon;
  std::vector<float> gs;
  char line[512];
  std::fgets(line, sizeof line, f);  // header
  double la, lo, d[6];
  float g, s;
  while (std::fscanf(f, "%lf ,%lf ,%lf ,%lf ,%lf ,%lf ,%lf ,%f ,%f", &la, &lo, d, d + 1, d + 2, d + 3, d + 4, &g, &s) ==
         9)
    lat.push_back(la), lon.push_back(lo), gs.push_back(g);
  const size_t n = lat.size();
  // Cells one lag high and, at the widest latitude, one lag wide.
  double la0 = 90, la1 = -90, lo0 = 1e9, lo1 = -1e9, amax = 0;
  for (size_t i = 0; i < n; ++i)
    la0 = std::min(la0, lat[i]), la1 = std::max(la1, lat[i]), lo0 = std::min(lo0, lon[i]), lo1 = std::max(lo1, lon[i]),
    amax = std::max(amax, std::abs(lat[i]));
  const double ch = xlmax / 111.1111111 * 1.0001, cw = ch / std::cos(amax * M_PI / 180);
  const int ny = int((la1 - la0) / ch) + 1, nx = int((lo1 - lo0) / cw) + 1;
  std::vector<int> start(size_t(nx) * ny + 1), cell(n), idx(n);
  for (size_t i = 0; i < n; ++i) ++start[cell[i] = int((lat[i] - la0) / ch) * nx + int((lon[i] - lo0) / cw)];
  for (size_t c = 0, run = 0; c <= size_t(nx) * ny; ++c) run += start[c], start[c] = int(run - start[c]);
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) idx[fill[cell[i]]++] = int(i);
  {  // the samples in cell order, so that a cell's samples lie side by side
    std::vector<double> a(n), b(n);
    std::vector<float> c(n);
    for (size_t p = 0; p < n; ++p) a[p] = lat[idx[p]], b[p] = lon[idx[p]], c[p] = gs[idx[p]];
    lat.swap(a), lon.swap(b), gs.swap(c);
  }
  // Each thread takes rows of cells; a cell meets itself and four neighbours.
  std::vector<std::vector<double>> sum(nt, std::vector<double>(nbin + 1)), cnt = sum;
  std::atomic<int> next{0};
  auto work = [&](unsigned t) {
    const double pi = 3.1415926f;
    for (int cy; (cy = next++) < ny;)
      for (int cx = 0; cx < nx; ++cx)
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}) {
          const int ox = cx + dx, oy = cy + dy;
          if (ox < 0 || ox >= nx || oy >= ny) continue;
          const int a = cy * nx + cx, b = oy * nx + ox;
          for (int p = start[a]; p < start[a + 1]; ++p)
            for (int q = a == b ? p + 1 : start[b]; q < start[b + 1]; ++q) {
              const int i = p, j = q;
              const double xscale = std::cos((lat[j] + lat[i]) / 2 * pi / 180);
              const double ydif = (lat[j] - lat[i]) * 111.1111111, xdif = (lon[j] - lon[i]) * 111.1111111 * xscale;
              const float dist = float(std::sqrt(xdif * xdif + ydif * ydif));
              const int k = int(dist / xbi) + 1;
              if (k > nbin) continue;
              const float dg = gs[j] - gs[i];
              sum[t][k] += dg * dg * 0.5f, cnt[t][k] += 1;
            }
        }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < nt; ++t) pool.emplace_back(work, t);
  for (auto& th : pool) th.join();
  for (int k = 1; k <= nbin; ++k) {
    double s = 0, c = 0;
    for (unsigned t = 0; t < nt; ++t) s += sum[t][k], c += cnt[t][k];
    if (c > 0) std::printf("%d %.0f %.9g\n", k, c, s / c);
  }
}
