// The fit file reader krigmap takes --fit with: any shape of JSON, values of
// any kind, or no JSON at all.
#include <cmath>

#include "fuzz_common.h"
#include "model/fit_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fit.json");
  const std::string& path = file.write(data, size);
  try {
    const sv::model::VonKarman<double> m = sv::model::read_fit(path);
    // What is read lies in the model's domain.
    FUZZ_CHECK(sv::model::outside_domain(m.all()).empty());
    FUZZ_CHECK(m.ratio > 0 && m.ratio <= 1 && m.angle >= 0 && m.angle < 180);
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, "fit.json");
  }
  return 0;
}
