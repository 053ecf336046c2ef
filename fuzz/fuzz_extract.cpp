// sampletab's reading of the raw extract: the comma scan of a line and the
// whole conversion into table lines.
#include <sstream>

#include "fuzz_common.h"
#include "sampletab/sampletab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::text(data, size);

  // One line on its own: the comma count is that of its first 140 characters.
  {
    const std::string_view line = body.substr(0, body.find('\n'));
    sv::SampleRecord rec;
    try {
      const int n = sv::parse_extract_line(line, "PAC_EXT.TXT", 2, rec);
      FUZZ_CHECK(n >= 0 && n <= static_cast<int>(sv::kExtractWidth));
    } catch (const sv::Failure& e) {
      fuzz::check_failure(e, "\"PAC_EXT.TXT\", line 2");
    }
  }

  // The whole extract.
  std::istringstream in{std::string(body)};
  sv::FreeReader r(in, "PAC_EXT.TXT");
  std::ostringstream table, screen;
  try {
    const long written = sv::convert_extract(r, table, screen);
    // A header line of 70 characters, then `written` lines of 76.
    const std::string t = table.str();
    FUZZ_CHECK(t.size() == 71 + 77 * static_cast<size_t>(written));
    for (size_t p = 71; p < t.size(); p += 77) FUZZ_CHECK(t[p + 76] == '\n');
    FUZZ_CHECK(written <= r.line_number());
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "PAC_EXT.TXT");
  }
  return 0;
}
