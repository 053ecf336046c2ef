/*
 * Makes a uniquely named folder with mkdtemp, in the base that scratch_base picks and, when that
 * fails, in /tmp. The object owns the folder through path_: an empty path_ means it owns nothing.
 * Moving empties the source's path_, so one folder is not removed by two objects.
 */
#include "scratch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "failure.h"

namespace sv {

namespace {

bool gmt_safe(const std::string& path) { return path.find_first_of("=+") == std::string::npos; }

// mkdtemp's folder under base, or "" with errno set.
std::string made_in(const std::string& base, std::string_view prefix) {
  std::string pattern = base + "/";
  pattern.append(prefix);
  pattern += "-XXXXXX";
  // mkdtemp writes the chosen letters over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}  // namespace

std::string scratch_base() {
  const char* t = std::getenv("TMPDIR");
  const std::string base = t ? t : "";
  return !base.empty() && gmt_safe(base) ? base : "/tmp";
}

ScratchFolder::ScratchFolder(std::string_view prefix) {
  const std::string base = scratch_base();
  path_ = made_in(base, prefix);
  int e = errno;
  // A TMPDIR that is not there or not writable should not stop the run.
  if (path_.empty() && base != "/tmp") {
    path_ = made_in("/tmp", prefix);
    if (path_.empty()) e = errno;
  }
  if (path_.empty()) throw Failure("cannot make a private folder in " + quoted_name(base) + ": " + std::strerror(e));
}

ScratchFolder::~ScratchFolder() { remove(); }

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void ScratchFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which matters because the
  // destructor and the noexcept move assignment come through here.
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace sv
