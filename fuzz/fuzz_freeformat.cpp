// The free-format reader under every kind of read the programs make, and the
// token conversions against the output that the programs write.
#include <cmath>
#include <cstring>
#include <span>
#include <sstream>

#include "console/dialogue.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "fuzz_common.h"

namespace {

template <class F>
bool same_bits(F a, F b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What a program writes in free format must read back to the same value.
void check_tokens(std::string_view all) {
  size_t pos = 0, seen = 0;
  while (pos < all.size() && seen++ < 64) {
    while (pos < all.size() && sv::is_separator(all[pos])) ++pos;
    size_t end = pos;
    while (end < all.size() && !sv::is_separator(all[end])) ++end;
    const std::string_view tok = all.substr(pos, end - pos);
    pos = end;
    if (tok.empty()) continue;

    int32_t i32;
    int64_t i64;
    float f;
    double d;
    const bool ok32 = sv::parse_value(tok, i32), ok64 = sv::parse_value(tok, i64);
    const bool okf = sv::parse_value(tok, f), okd = sv::parse_value(tok, d);
    if (ok32) {
      FUZZ_CHECK(ok64 && i64 == i32);
      int32_t back;
      FUZZ_CHECK(sv::parse_value(sv::num(i32), back) && back == i32);
    }
    if (ok64) {
      // Every integer is also a real.
      FUZZ_CHECK(okd && okf);
      if (i64 > -(int64_t{1} << 53) && i64 < (int64_t{1} << 53)) FUZZ_CHECK(d == static_cast<double>(i64));
      int64_t back;
      FUZZ_CHECK(sv::parse_value(sv::num(i64), back) && back == i64);
    }
    if (okf) {
      float back;
      FUZZ_CHECK(sv::parse_value(sv::num(f), back) && same_bits(back, f));
      for (int w = 1; w <= 12; w += 3) FUZZ_CHECK(sv::fixed(f, w, w / 2).size() == static_cast<size_t>(w));
    }
    if (okd) {
      double back;
      FUZZ_CHECK(sv::parse_value(sv::num(d), back) && same_bits(back, d));
    }
    // Single precision refuses only what lies beyond its range.
    FUZZ_CHECK(!okf || okd);
  }
}

// A byte-order mark before the input changes none of its lines.
void check_byte_order_mark(std::string_view body) {
  if (body.starts_with(sv::kByteOrderMark)) return;
  std::istringstream plain{std::string(body)}, marked{std::string(sv::kByteOrderMark) + std::string(body)};
  sv::FreeReader p(plain, "input.txt"), m(marked, "input.txt");
  std::string a, b;
  for (int k = 0; k < 1000; ++k) {
    const bool more = p.next_line(a);
    FUZZ_CHECK(m.next_line(b) == more);
    if (!more) break;
    FUZZ_CHECK(a == b);
  }
}

// The reads of the programs, chosen by the first byte of the input.
void reads(unsigned recipe, std::string_view body) {
  std::istringstream in{std::string(body)};
  sv::FreeReader r(in, "input.txt");
  std::string line;
  switch (recipe % 6) {
    case 0: {  // records until the end, a short last one dropped
      int32_t a;
      float b;
      double c;
      while (r.try_read(a, b, c)) {
      }
      break;
    }
    case 1: {  // a count, then that many entries
      int32_t n;
      r.read(n);
      for (int32_t i = 0; i < n && i < 100000; ++i) {
        float x, y;
        int32_t k;
        r.read(x, y, k);
      }
      break;
    }
    case 2: {  // a header line, then arrays
      r.line("the header line");
      float row[7];
      for (int k = 0; k < 1000; ++k) r.read_array(std::span<float>(row));
      break;
    }
    case 3: {  // raw lines mixed with reads
      int64_t v;
      while (r.next_line(line)) {
        if (!r.try_read(v)) break;
      }
      break;
    }
    case 4: {  // a dialogue
      std::ostringstream sink;
      sv::Dialogue quiet(in, sink);
      for (int k = 0; k < 1000; ++k) {
        const std::string name = quiet.file_name();
        FUZZ_CHECK(name.size() <= 80);
        FUZZ_CHECK(name.empty() || name.back() != ' ');
        quiet.yes();
        quiet.first_char();
        float x;
        int32_t n;
        quiet.read(x, n);
      }
      break;
    }
    default: {
      double a, b;
      while (r.try_read(a)) r.read(b);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body = fuzz::text(data + 1, size - 1);
  check_tokens(body);
  check_byte_order_mark(body);
  try {
    reads(data[0], body);
  } catch (const sv::Failure& e) {
    // The dialogue names standard input, the rest the file.
    fuzz::check_failure(e, data[0] % 6 == 4 ? "standard input" : "input.txt");
  }
  return 0;
}
