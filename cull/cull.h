// cull: keeps the surface samples of the sample table, merges consecutive
// samples at one position, fills missing depths from the bathymetry grid and
// writes the culled table that lagbin reads.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "console/freeformat.h"
#include "grid/depthgrid.h"
#include "samples/table.h"

namespace sv {

// A surface sample as kept from the sample table.
struct SurfaceSample {
  double lat = 0, lon = 0;
  int32_t depth = 0;
  float top = 0, bottom = 0;
  int32_t gravel = 0, sand = 0, mud = 0, clay = 0;
  float gs = 0, sort = 0;
};

// The record being built from consecutive samples at one position: sums of
// the present values and their counts (-99 stays until a value turns up).
struct RunningGroup {
  double latt = 0, lont = 0;
  int32_t deptht = 0;
  int32_t gravelt = 0, sandt = 0, mudt = 0, clayt = 0;
  float gst = 0, sortt = 0;
  float xg = 1, xsa = 1, xm = 1, xc = 1, xi = 1, xso = 1;

  void load(const SurfaceSample& s);
  void merge(const SurfaceSample& s);
  // Divides the sums by their counts; the depth is taken as it is.
  samples::CulledRecord record() const;
};

bool is_surface(float top, float bottom);

// All surface samples of the table after its header line.
std::vector<SurfaceSample> read_surface_samples(FreeReader& table);

// The culled records of the samples, in order, depths as the samples give them.
std::vector<samples::CulledRecord> group_samples(const std::vector<SurfaceSample>& samples);

// The positions of the records whose depth is missing (-99) and whose cell
// lies in the grid: the region whose nodes fill them. `missing` counts the
// records whose depth is missing, inside the grid or not.
GridRegion fill_region(const std::vector<samples::CulledRecord>& records, const GridLayout& grid, size_t& missing);

// Fills each missing depth from the grid (DepthGrid::depth); it stays -99 where the
// grid has none.
void fill_depths(std::vector<samples::CulledRecord>& records, const DepthGrid& grid);

// The whole run: grid, sample table, culled table (replaced only when complete);
// refuses before reading when the output names one of the inputs.
void run_cull(const std::string& grid_path, const std::string& table_path, const std::string& out_path,
              std::ostream& screen);

}  // namespace sv
