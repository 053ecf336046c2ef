// sampletab: the raw extract "PAC_EXT.TXT" of the sediment database becomes the
// fixed-width sample table "pac_ext.data" that cull reads.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "console/freeformat.h"

namespace sv {

// One sample of the extract: the twelve fields the table is built from.
struct SampleRecord {
  double lat = 0, lon = 0;                          // degrees north, degrees east (negative west)
  int32_t depth = 0;                                // water depth
  float top = 0, base = 0;                          // sampled interval below the seabed
  int32_t datakey = 0;                              // 0: not a usable record
  int32_t gravel = 0, sand = 0, mud = 0, clay = 0;  // percentages
  float gs = 0;                                     // mean grain size; -99 when missing
  float sort = 0;                                   // sorting
};

// Only this many leading characters of an extract line are looked at.
inline constexpr size_t kExtractWidth = 140;
// Commas that bound the used fields (field 17, sorting, ends at comma 17).
inline constexpr int kUsedCommas = 17;
// Commas of a complete line; fewer earn an "oops".
inline constexpr int kCompleteCommas = 18;

// Counts the commas in the first 140 characters of `line`. When there are at
// least 17, reads the used fields into `rec`; a field that is empty or not a
// number of its type is a Failure naming `file`, `line_no` and the text.
int parse_extract_line(std::string_view line, const std::string& file, long line_no, SampleRecord& rec);

// The fixed box 32..49 N, 127..116 W (edges excluded), a mean grain size and a
// non-zero data key.
bool keep_sample(const SampleRecord& rec);

// Header line of the sample table (70 characters) and one record line
// (76 characters), both without the newline.
std::string sample_header();
std::string format_sample(const SampleRecord& rec);

// Converts the extract read by `in` into table lines on `out`; "oops" lines go
// to `screen`. Returns the number of records written.
long convert_extract(FreeReader& in, std::ostream& out, std::ostream& screen);

// The whole run: reads `in_path`, replaces `out_path` only when complete;
// refuses before reading when both name one file.
long run_sampletab(const std::string& in_path, const std::string& out_path, std::ostream& screen);

}  // namespace sv
