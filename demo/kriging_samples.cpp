#include "demo/kriging_samples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/outfile.h"
#include "demo/common.h"
#include "demo/field.h"

namespace demo {

namespace {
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
// Keeps 0.01 degree off the box edges and the shores. At x = -73.2 the island runs from 40.63 to
// 40.92, so y = 40.60 is sea and y = 40.625 is refused. Each trace is consulted no further east
// than its last point.
bool li_sea(double x, double y) {
  if (x < kKrigXmin + 0.01 || x > kKrigXmax - 0.01 || y < kKrigYmin + 0.01 || y > kKrigYmax - 0.01) return false;
  if (x < -73.3 && y > mainland(x) - 0.01) return false;
  if (x <= -71.86 && y > li_south(x) - 0.01 && y < li_north(x) + 0.01) return false;
  return true;
}
// North of the island the depth goes from 12 m at the shore to 37 m at 0.1 degree and back to 12 m
// at 0.2. South of it the depth grows from 6 m at the shore to 61 m at kKrigYmin; half way it is
// about 37.6 m.
double li_depth(double x, double y) {
  if (x <= -71.86 && y >= li_north(x)) return 12 + 25 * std::sin(kPi * std::clamp((y - li_north(x)) / 0.2, 0.0, 1.0));
  double ys = x <= -71.86 ? li_south(x) : 41.1;
  // The clamp also keeps the base of pow from going negative, which would give NaN.
  return 6 + 55 * std::pow(std::clamp((ys - y) / (ys - kKrigYmin), 0.0, 1.0), 0.8);
}
}  // namespace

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
  std::vector<double> field = simulate_field(ys, xs, t.krig, rng);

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

}  // namespace demo
