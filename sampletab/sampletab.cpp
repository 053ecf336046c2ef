#include "sampletab.h"

#include <array>
#include <ostream>

#include "console/cli.h"
#include "console/format.h"
#include "console/outfile.h"
#include "samples/table.h"

namespace sv {

namespace {

const char* const kFieldName[] = {"lat",    "lon",  "depth", "top",  "base", "data key",
                                  "gravel", "sand", "mud",   "clay", "gs",   "sort"};

// One free-format value from the text of a field: its first token, the rest of
// the field ignored.
template <class T>
void read_field(std::string_view text, int field, int which, const std::string& file, long line_no, T& v) {
  size_t b = 0;
  while (b < text.size() && is_separator(text[b])) ++b;
  size_t e = b;
  while (e < text.size() && !is_separator(text[e])) ++e;
  const std::string label = "field " + std::to_string(field) + " (" + kFieldName[which] + ")";
  if (b == e) fail_at(file, line_no, label + " is empty");
  std::string_view tok = text.substr(b, e - b);
  if (!parse_value(tok, v)) fail_at(file, line_no, label + " " + quote(tok) + " is not " + type_word<T>());
}

}  // namespace

int parse_extract_line(std::string_view line, const std::string& file, long line_no, SampleRecord& rec) {
  if (line.size() > kExtractWidth) line = line.substr(0, kExtractWidth);
  // comma[k] is the 0-based position of comma k+1; only the first 17 bound used
  // fields, however many more the line holds.
  std::array<size_t, kUsedCommas> comma{};
  int n = 0;
  for (size_t ic = 0; ic < line.size(); ++ic) {
    if (line[ic] != ',') continue;
    if (n < kUsedCommas) comma[n] = ic;
    ++n;
  }
  if (n < kUsedCommas) return n;

  // Text of field k (1-based): between comma k-1 and comma k.
  auto field = [&](int k) {
    size_t from = k == 1 ? 0 : comma[k - 2] + 1;
    return line.substr(from, comma[k - 1] - from);
  };
  int which = 0;
  auto get = [&](int k, auto& v) { read_field(field(k), k, which++, file, line_no, v); };
  get(1, rec.lat);
  get(2, rec.lon);
  get(3, rec.depth);
  get(4, rec.top);
  get(5, rec.base);
  get(7, rec.datakey);
  get(12, rec.gravel);
  get(13, rec.sand);
  get(14, rec.mud);
  get(15, rec.clay);
  get(16, rec.gs);
  get(17, rec.sort);
  return n;
}

bool keep_sample(const SampleRecord& r) {
  return r.gs != -99.0f && r.datakey != 0 && r.lat > 32.0 && r.lat < 49.0 && r.lon > -127.0 && r.lon < -116.0;
}

std::string sample_header() { return R"("lat", "lon", "depth", "top", "base", "g", "s", "m", "c", "gs", "sort")"; }

std::string format_sample(const SampleRecord& r) {
  std::string s;
  s.reserve(76);
  samples::append_position(s, r.lat, r.lon, r.depth);
  s += ", ";
  s += fixed(r.top, 6, 2);
  s += ", ";
  s += fixed(r.base, 6, 2);
  s += ", ";
  samples::append_composition(s, r.gravel, r.sand, r.mud, r.clay, r.gs, r.sort);
  return s;
}

long convert_extract(FreeReader& in, std::ostream& out, std::ostream& screen) {
  in.line("the header line");  // the extract's own header: not used
  out << sample_header() << '\n';
  long written = 0;
  SampleRecord rec;
  std::string line;
  while (in.next_line(line)) {
    const int n = parse_extract_line(line, in.name(), in.line_number(), rec);
    if (n < kCompleteCommas) screen << "oops\n";
    // Without all 17 boundaries the fields cannot be told apart: skip the line.
    if (n < kUsedCommas) continue;
    if (!keep_sample(rec)) continue;
    out << format_sample(rec) << '\n';
    ++written;
  }
  return written;
}

long run_sampletab(const std::string& in_path, const std::string& out_path, std::ostream& screen) {
  refuse_overwrite(in_path, out_path);
  FreeReader in(in_path);
  OutputFile out(out_path);
  long n = convert_extract(in, out.out(), screen);
  out.commit();
  return n;
}

}  // namespace sv
