// Shared pieces of the fuzz targets: the checks that turn a quiet misbehaviour
// into a crash the fuzzer reports, and a scratch file for readers that only
// take a path.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/failure.h"

namespace fuzz {

// Stops the run with a message; the fuzzer keeps the input that did it.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

inline std::string_view text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Every refusal of input must be one short line that names the input, so
// that main can print it as "prog: message".
inline void check_failure(const sv::Failure& e, std::string_view input_name) {
  const std::string_view m = e.what();
  FUZZ_CHECK(!m.empty());
  FUZZ_CHECK(m.find('\n') == std::string_view::npos);
  FUZZ_CHECK(m.find('\r') == std::string_view::npos);
  FUZZ_CHECK(m.size() < 400);
  FUZZ_CHECK(m.find(input_name) != std::string_view::npos);
}

// A file private to this process, rewritten for every input and removed at
// exit. It lives in memory (/dev/shm) where there is such a folder: on a disk
// file system every truncation may force a flush, a hundred times slower.
class ScratchFile {
 public:
  explicit ScratchFile(const char* stem)
      : path_((folder() / (std::string(stem) + "-" + std::to_string(::getpid()))).string()) {}
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& write(const uint8_t* data, size_t size) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good());
    return path_;
  }
  const std::string& path() const { return path_; }

 private:
  static std::filesystem::path folder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }
  std::string path_;
};

}  // namespace fuzz
