#include "cull.h"

#include <cmath>
#include <cstdint>
#include <ostream>

#include "console/cli.h"
#include "console/format.h"
#include "console/outfile.h"

namespace sv {

namespace {

// Truncation towards zero into 32 bits, saturating (symmetrically, so that
// the result can be negated): a value that far out prints as asterisks in any
// field of the table anyway.
int32_t trunc_to_int32(double v) {
  if (!(v > -2147483648.0)) return -INT32_MAX;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Sums of percentages wrap like the fixed-size integers they are, rather than
// trapping; real tables never get near the limit.
int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void merge_value(int32_t v, int32_t& r, float& n) {
  if (v == -99) return;
  if (r == -99) { r = v; return; }
  r = add_wrapping(r, v);
  n = n + 1.0f;
}

void merge_value(float v, float& r, float& n) {
  if (v == -99.0f) return;
  if (r == -99.0f) { r = v; return; }
  r = r + v;
  n = n + 1.0f;
}

int32_t mean_percentage(int32_t sum, float n) { return trunc_to_int32(static_cast<float>(sum) / n); }

}  // namespace

void RunningGroup::load(const SurfaceSample& s) {
  latt = s.lat;
  lont = s.lon;
  deptht = s.depth;
  gravelt = s.gravel;
  sandt = s.sand;
  mudt = s.mud;
  clayt = s.clay;
  gst = s.gs;
  sortt = s.sort;
  xg = xsa = xm = xc = xi = xso = 1.0f;
}

void RunningGroup::merge(const SurfaceSample& s) {
  merge_value(s.gravel, gravelt, xg);
  merge_value(s.sand, sandt, xsa);
  merge_value(s.mud, mudt, xm);
  merge_value(s.clay, clayt, xc);
  merge_value(s.sort, sortt, xso);
  // The table holds no missing grain size, so every one counts.
  gst = gst + s.gs;
  xi = xi + 1.0f;
}

CulledRecord RunningGroup::record() const {
  CulledRecord r;
  r.lat = latt;
  r.lon = lont;
  r.depth = deptht;
  r.gravel = mean_percentage(gravelt, xg);
  r.sand = mean_percentage(sandt, xsa);
  r.mud = mean_percentage(mudt, xm);
  r.clay = mean_percentage(clayt, xc);
  r.gs = gst / xi;
  r.sort = sortt / xso;
  return r;
}

bool is_surface(float top, float bottom) { return top < 0.5f && bottom < 2.0f; }

std::vector<SurfaceSample> read_surface_samples(FreeReader& table) {
  table.line("the header line");  // column names: not used
  std::vector<SurfaceSample> v;
  SurfaceSample s;
  while (table.try_read(s.lat, s.lon, s.depth, s.top, s.bottom, s.gravel, s.sand, s.mud, s.clay, s.gs, s.sort)) {
    if (is_surface(s.top, s.bottom)) v.push_back(s);
  }
  return v;
}

int32_t grid_depth(const BathyGrid& grid, double lat, double lon) {
  const EsriHeader& h = grid.h;
  const double qx = std::trunc((lon - h.lonmin) / h.llint);
  const double qy = std::trunc((lat - h.latmin) / h.llint);
  // A cell index that is not even a number (zero spacing) is outside any grid.
  if (!(qx >= 0.0 && qx < h.ncols - 1) || !(qy >= 0.0 && qy < h.nrows - 1)) return -99;
  const int64_t kx = static_cast<int64_t>(qx), ky = static_cast<int64_t>(qy);
  const int64_t ix = kx + 1, iy = ky + 1;
  const int32_t b1 = grid.node(ix, iy), b2 = grid.node(ix + 1, iy);
  const int32_t b3 = grid.node(ix, iy + 1), b4 = grid.node(ix + 1, iy + 1);
  if (b1 == h.nodata || b2 == h.nodata || b3 == h.nodata || b4 == h.nodata) return -99;

  const float xs = static_cast<float>(h.lonmin + static_cast<double>(kx) * h.llint);
  const float dx = static_cast<float>((lon - static_cast<double>(xs)) / h.llint);
  const float ys = static_cast<float>(h.latmin + static_cast<double>(ky) * h.llint);
  const float dy = static_cast<float>((lat - static_cast<double>(ys)) / h.llint);
  const float xdepth = (1.0f - dx) * (1.0f - dy) * static_cast<float>(b1) + dx * (1.0f - dy) * static_cast<float>(b2) +
                       (1.0f - dx) * dy * static_cast<float>(b3) + dx * dy * static_cast<float>(b4);
  // Elevation to depth, to the nearest metre with halves away from zero.
  return -trunc_to_int32(xdepth - 0.5f);
}

std::vector<CulledRecord> group_samples(const std::vector<SurfaceSample>& samples, const BathyGrid& grid) {
  std::vector<CulledRecord> out;
  RunningGroup g;
  auto write = [&] {
    if (g.deptht == -99) g.deptht = grid_depth(grid, g.latt, g.lont);
    out.push_back(g.record());
  };
  for (size_t k = 0; k < samples.size(); ++k) {
    const SurfaceSample& s = samples[k];
    if (k == 0) {
      g.load(s);
    } else if (s.lat != g.latt || s.lon != g.lont) {
      write();
      g.load(s);
    } else {
      g.merge(s);
    }
  }
  // The last group, also when it is the only one.
  if (!samples.empty()) write();
  return out;
}

std::string culled_header() { return R"("lat", "lon", "depth",  "g", "s", "m", "c", "gs", "sort")"; }

std::string format_culled(const CulledRecord& r) {
  const char* c = ", ";
  std::string s;
  s.reserve(60);
  s += fixed(r.lat, 8, 5);
  s += c; s += fixed(r.lon, 10, 5);
  s += c; s += integer(r.depth, 4);
  s += c; s += integer(r.gravel, 3);
  s += c; s += integer(r.sand, 3);
  s += c; s += integer(r.mud, 3);
  s += c; s += integer(r.clay, 3);
  s += c; s += fixed(r.gs, 5, 1);
  s += c; s += fixed(r.sort, 5, 1);
  return s;
}

void run_cull(const std::string& grid_path, const std::string& table_path, const std::string& out_path,
              std::ostream& screen) {
  refuse_overwrite(grid_path, out_path);
  refuse_overwrite(table_path, out_path);
  const BathyGrid grid = read_bathy(grid_path, screen);
  FreeReader table(table_path);
  const std::vector<SurfaceSample> samples = read_surface_samples(table);
  const std::vector<CulledRecord> records = group_samples(samples, grid);
  OutputFile out(out_path);
  out.out() << culled_header() << '\n';
  for (const CulledRecord& r : records) out.out() << format_culled(r) << '\n';
  out.commit();
}

}  // namespace sv
