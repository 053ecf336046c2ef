// drawgram's reading of a semivariogram file (lag and semivariance of each
// entry) and the axis suggestions made from it.
#include "drawgram/drawgram.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fuzz-drawgram");
  const std::string& path = file.write(data, size);
  std::vector<sv::drawgram::Variogram> files;
  try {
    files.push_back(sv::drawgram::read_variogram(path));
  } catch (const sv::Failure& e) {
    fuzz::check_failure(e, path);
    return 0;
  }
  files.push_back(files[0]);
  (void)sv::drawgram::suggested_yls(files);
  (void)sv::drawgram::suggested_xls(files);
  FUZZ_CHECK(files[0].xlag.size() == files[0].rcor.size());
  return 0;
}
