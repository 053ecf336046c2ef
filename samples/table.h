// The culled table: cull writes it, and lagbin, bootgram, mlfit, krigmap and
// mapgram read it. A header line of column names, then one record per
// position: latitude, longitude, water depth (-99 when unknown), the gravel,
// sand, mud and clay percentages, mean grain size and sorting.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/freeformat.h"

namespace sv::samples {

// One record of the culled table.
struct CulledRecord {
  double lat = 0, lon = 0;
  int32_t depth = 0;
  int32_t gravel = 0, sand = 0, mud = 0, clay = 0;  // mean percentages, truncated
  float gs = 0, sort = 0;                           // means
};

// The next record's nine free-format values; false at the end of the input
// (a record cut short there is dropped). Nothing is checked beyond reading.
inline bool read_record(FreeReader& in, CulledRecord& r) {
  return in.try_read(r.lat, r.lon, r.depth, r.gravel, r.sand, r.mud, r.clay, r.gs, r.sort);
}

// The columns of the culled table that the semivariogram, the likelihood and
// kriging use, one entry per sample in table order.
struct Samples {
  std::vector<double> lat, lon;
  std::vector<int32_t> depth;
  std::vector<float> gs;
  size_t size() const { return lat.size(); }
};

// Reads the culled table: a header line, then records until the end of the
// file. A record whose position or grain size is not finite, whose latitude
// lies beyond the poles or whose longitude outside -360 to 360 is a Failure
// naming the file and line.
Samples read_table(const std::string& path);

// Removes the records whose depth is -99 (no water depth) and returns how
// many there were: a fit against depth would take -99 for a real depth.
size_t drop_missing_depths(Samples& s);

// A grain size of -99 marks a record without one (as a depth of -99 marks
// no depth): kriging and the likelihood leave such records out.
inline constexpr float kMissingGrainSize = -99.0f;
inline bool missing_grain_size(float gs) { return gs == kMissingGrainSize; }
// Removes the records whose grain size is missing and returns how many there
// were: a fit would take -99 for a measurement.
size_t drop_missing_grain_sizes(Samples& s);

// Header line (56 characters) and a record line (60 characters), no newline.
std::string culled_header();
std::string format_culled(const CulledRecord& r);

// Whether a line is the culled table's header: its column names, quotes
// removed, whatever the separators between them.
bool is_culled_header(std::string_view line);

// The columns the culled table shares with the sample table it is made from,
// appended to a record line: position and depth, and composition, grain size
// and sorting, each as "a, b, ..." without a leading or trailing separator.
void append_position(std::string& line, double lat, double lon, int32_t depth);
void append_composition(std::string& line, int32_t gravel, int32_t sand, int32_t mud, int32_t clay, float gs,
                        float sort);

}  // namespace sv::samples
