/*
 * Turns the sample table into the culled table: rows near the surface are kept, runs of rows at
 * one position are averaged into one record, and records without a depth take one from the grid.
 * run_cull drives these steps, and RunningGroup carries the sums of the current run from row to
 * row. Grouping comes before the grid is loaded, because the records that lack a depth decide
 * which region to load. The value -99 marks a missing depth, percentage or sorting value.
 */
#include "cull.h"

#include <cmath>
#include <cstdint>
#include <ostream>

#include "console/cli.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/outfile.h"

namespace sv {

namespace {

// Sums of percentages wrap like the fixed-size integers they are, rather than
// trapping; real tables never get near the limit.
int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// n starts at 1, so the value that replaces -99 is not counted again: -99, 40, 60 gives r = 40
// with n = 1, then r = 100 with n = 2, a mean of 50. If every value is missing, r stays -99 and n
// stays 1, so the mean is -99 too.
void merge_value(int32_t v, int32_t& r, float& n) {
  if (v == -99) return;
  if (r == -99) {
    r = v;
    return;
  }
  r = add_wrapping(r, v);
  n = n + 1.0f;
}

void merge_value(float v, float& r, float& n) {
  if (v == -99.0f) return;
  if (r == -99.0f) {
    r = v;
    return;
  }
  r = r + v;
  n = n + 1.0f;
}

// The division is done in float: a sum of 100 over 3 reaches trunc_to_int32 as about 33.33.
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

// Position and depth stay those of the first sample, even when its depth is -99 and a later sample
// has one.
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

samples::CulledRecord RunningGroup::record() const {
  samples::CulledRecord r;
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

// Both limits are exclusive: 0.4 to 1.9 is kept, but a top of 0.5 or a bottom of 2.0 is not.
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

// Compares each sample only with the current group, and exactly: positions A, A, B, A give three
// records, not two.
std::vector<samples::CulledRecord> group_samples(const std::vector<SurfaceSample>& samples) {
  std::vector<samples::CulledRecord> out;
  RunningGroup g;
  for (size_t k = 0; k < samples.size(); ++k) {
    const SurfaceSample& s = samples[k];
    if (k == 0) {
      g.load(s);
    } else if (s.lat != g.latt || s.lon != g.lont) {
      out.push_back(g.record());
      g.load(s);
    } else {
      g.merge(s);
    }
  }
  // The last group, also when it is the only one.
  if (!samples.empty()) out.push_back(g.record());
  return out;
}

GridRegion fill_region(const std::vector<samples::CulledRecord>& records, const GridLayout& grid, size_t& missing) {
  GridRegion region;
  missing = 0;
  for (const samples::CulledRecord& r : records) {
    if (r.depth != -99) continue;
    ++missing;
    int64_t kx = 0, ky = 0;
    if (grid_cell(grid, r.lat, r.lon, kx, ky)) region.add(r.lat, grid_longitude(grid, r.lon));
  }
  return region;
}

void fill_depths(std::vector<samples::CulledRecord>& records, const DepthGrid& grid) {
  for (samples::CulledRecord& r : records)
    if (r.depth == -99) r.depth = grid.depth(r.lat, r.lon);
}

void run_cull(const std::string& grid_path, const std::string& table_path, const std::string& out_path,
              std::ostream& screen) {
  refuse_overwrite(grid_path, out_path);
  refuse_overwrite(table_path, out_path);
  GridFile grid(grid_path, &screen);
  FreeReader table(table_path);
  const std::vector<SurfaceSample> samples = read_surface_samples(table);
  std::vector<samples::CulledRecord> records = group_samples(samples);
  size_t missing = 0;
  const GridRegion region = fill_region(records, grid.layout(), missing);
  // A grid read in part that holds none of the samples is the wrong grid; an
  // ESRI grid has always been taken as it is.
  if (grid.kind() == GridKind::gmt && missing > 0 && region.empty()) {
    // The last node lies n - 1 spacings from the first: 5 columns of 0.5 from longitude 10 end at
    // 12.
    const GridLayout& l = grid.layout();
    throw Failure(quoted_name(grid_path) + ": the grid (longitude " + num(l.lonmin) + " to " +
                  num(l.lonmin + static_cast<double>(l.ncols - 1) * l.xinc) + ", latitude " + num(l.latmin) + " to " +
                  num(l.latmin + static_cast<double>(l.nrows - 1) * l.yinc) + ") holds none of the " +
                  std::to_string(missing) + " positions whose depth is missing");
  }
  fill_depths(records, grid.load(region));
  // Opened only after both inputs are read and the depths filled, so a failure in those steps
  // comes before any output is begun.
  OutputFile out(out_path);
  out.out() << samples::culled_header() << '\n';
  for (const samples::CulledRecord& r : records) out.out() << samples::format_culled(r) << '\n';
  out.commit();
}

}  // namespace sv
