#include "grid/netcdf_writer.h"

#include <gmt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "console/failure.h"
#include "console/outfile.h"
#include "grid/gmt_session.h"

namespace sv {

namespace {

void copy(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = '\0';
}

// GMT reads "=" and "+" in a grid's name as a format or modifiers, so it
// writes into a private folder under a plain name.
ScratchFolder grid_folder(const std::string& path) {
  try {
    return ScratchFolder("sedvario-grid");
  } catch (const Failure& e) {
    throw Failure("cannot write " + quoted_name(path) + ": " + e.what());
  }
}

}  // namespace

PendingGrid::PendingGrid(const std::string& path, const NodeLayout& layout, const std::vector<float>& values,
                         const GridText& text, const char* program)
    : path_(path), dir_(grid_folder(path)) {
  // commit() copies the bytes to the output as named (a link's target, a
  // device, or a file made under a temporary name and renamed into place).
  tmp_ = dir_.path() + "/grid.nc";
  void* api = gmt::start_session(program, 0);
  if (!api) throw Failure("GMT could not start: " + gmt::first_message());
  const auto fail = [&](const std::string& what) {
    const std::string why = gmt::first_message();
    GMT_Destroy_Session(api);
    discard();
    throw Failure("cannot write " + quoted_name(path) + ": " + what + (why.empty() ? "" : ": " + why));
  };
  GMT_Set_Default(api, "GMT_VERBOSE", "error");
  double wesn[4] = {layout.region.w, layout.region.e, layout.region.s, layout.region.n};
  double inc[2] = {layout.spacing.dx, layout.spacing.dy};
  auto* g = static_cast<GMT_GRID*>(GMT_Create_Data(api, GMT_IS_GRID, GMT_IS_SURFACE, GMT_CONTAINER_AND_DATA, nullptr,
                                                   wesn, inc, GMT_GRID_NODE_REG, 0, nullptr));
  if (!g) fail("GMT could not hold the grid");
  GMT_GRID_HEADER* h = g->header;
  if (h->n_columns != static_cast<uint32_t>(layout.nx) || h->n_rows != static_cast<uint32_t>(layout.ny))
    fail("GMT laid the grid out as " + std::to_string(h->n_columns) + " x " + std::to_string(h->n_rows) +
         " nodes, not " + std::to_string(layout.nx) + " x " + std::to_string(layout.ny));
  // GMT keeps the north row first.
  const size_t nx = static_cast<size_t>(layout.nx), ny = static_cast<size_t>(layout.ny);
  for (size_t j = 0; j < ny; ++j) std::memcpy(g->data + (ny - 1 - j) * nx, values.data() + j * nx, nx * sizeof(float));
  copy(h->title, sizeof h->title, text.title);
  copy(h->remark, sizeof h->remark, text.remark);
  copy(h->x_units, sizeof h->x_units, text.x_units);
  copy(h->y_units, sizeof h->y_units, text.y_units);
  // GMT writes "name [units]" as the variable's long_name and units.
  copy(h->z_units, sizeof h->z_units, text.long_name + " [" + text.units + "]");
  const std::string target = tmp_ + "=nf";
  if (GMT_Write_Data(api, GMT_IS_GRID, GMT_IS_FILE, GMT_IS_SURFACE, GMT_CONTAINER_AND_DATA, nullptr, target.c_str(),
                     g) != GMT_NOERROR)
    fail("GMT could not write the grid");
  GMT_Destroy_Session(api);
}

void PendingGrid::discard() { std::remove(tmp_.c_str()); }

PendingGrid::~PendingGrid() {
  if (!done_) discard();
}

void PendingGrid::commit() {
  done_ = true;
  struct Cleanup {
    PendingGrid* g;
    ~Cleanup() { g->discard(); }
  } cleanup{this};
  std::ifstream in(tmp_, std::ios::binary);
  if (!in) throw Failure("cannot write " + quoted_name(path_) + ": the grid GMT wrote is gone");
  OutputFile out(path_);
  out.copy_from(in);
  out.commit();
}

}  // namespace sv
