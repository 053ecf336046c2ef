// gridkrig: filters scattered samples by twenty passes of sequential kriging
// in a weighted random order and writes each sample's average value.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "console/freeformat.h"
#include "krig.h"

namespace sv::gridkrig {

inline const char* const ifile1 = "../atl.dir/li_map.dir/lishelf_rc.xyzgr";
inline const char* const ofile = "../atl.dir/li_map.dir/lishelf_res.xyzg";
constexpr int32_t iseed = 11111111;
constexpr int32_t npass = 20;
constexpr int32_t maxkrig = 10;

// The sample table, 0-based, in reading order.
struct Samples {
  std::vector<float> xin, yin, din, zin, sdin;
  std::vector<double> weight;       // 1/s^2, the drawing weight
  std::vector<int32_t> ibox, jbox;  // box column and row
  int32_t ndin() const { return static_cast<int32_t>(xin.size()); }
};

// Reads all samples (x, y, d, z, s per record) and assigns their boxes. A
// repeated position drops the later sample; a record cut short by the end of
// the input is dropped. A sample without a finite positive weight, or outside
// the box grid, is refused with a Failure naming its line.
Samples read_samples(sv::FreeReader& in);

// How the passes are computed. Both give the same bits; `plain` follows the
// textbook order of work (full walk for every draw, every covariance computed
// where it is used) and serves as the reference of the fast one.
enum class Path { fast, plain };

// Runs the passes, writing the "iteration: " lines on `console`, and returns
// zres as npass rows of ndin values. Draws from the program's generator. The
// fast path shares its updates out over `threads` threads (0: every core);
// the result does not depend on them.
std::vector<float> run_passes(const Samples& s, std::ostream& console, Path path = Path::fast, int32_t passes = npass,
                              const Covariance& cov = {}, int threads = 0);

// The average of the passes for each sample, summed in pass order.
std::vector<float> averages(const std::vector<float>& zres, int32_t ndin, int32_t passes = npass);

// What a run may choose; the defaults are the program's fixed files and model.
struct Settings {
  std::string input = ifile1, output = ofile;
  Covariance cov;
  int threads = 0;  // 0: every core
};

// The whole program in the working directory. Refuses, before reading, an
// output that names the input.
void run(std::ostream& console, const Settings& set = {});

}  // namespace sv::gridkrig
