#include "outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "failure.h"

namespace sv {

OutputTarget output_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::string p = path;
  // The system's own limit of links in a chain.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return {p, false};
    if (!S_ISLNK(st.st_mode)) return {p, !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)};
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return {p, false};
    const fs::path link(std::string(buf.data(), static_cast<size_t>(n)));
    p = link.is_absolute() ? link.string() : (fs::path(p).parent_path() / link).string();
  }
  throw Failure("cannot write " + quoted_name(path) + ": too many levels of symbolic links");
}

std::string resolved_output(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p =
      std::filesystem::weakly_canonical(std::filesystem::absolute(output_target(path).path, ec), ec);
  return ec ? path : p.lexically_normal().string();
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(output_target(path_)) {
  if (target_.direct) {
    // A FIFO or a device takes the bytes as they come: no name to rename.
    out_.open(target_.path, std::ios::binary | std::ios::out);
    if (!out_) throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno));
    return;
  }
  std::vector<char> name(target_.path.begin(), target_.path.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(name.data());
  if (fd < 0) throw Failure("cannot create " + quoted_name(path_) + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the usual mode of a new file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  tmp_ = name.data();
  out_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    std::remove(tmp_.c_str());
    throw Failure("cannot create " + quoted_name(path_) + ": " + std::strerror(errno));
  }
}

OutputFile::~OutputFile() {
  if (!done_) {
    out_.close();
    if (!tmp_.empty()) std::remove(tmp_.c_str());
  }
}

void OutputFile::copy_from(std::istream& in) {
  std::vector<char> block(1 << 16);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    errno = 0;
    if (!out_.write(block.data(), n))
      throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno ? errno : EIO));
  }
  if (in.bad()) throw Failure("cannot write " + quoted_name(path_) + ": its contents could not be read back");
}

void OutputFile::commit() {
  out_.flush();
  bool ok = static_cast<bool>(out_);
  out_.close();
  ok = ok && !out_.fail();
  done_ = true;
  if (target_.direct) {
    if (!ok) throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno ? errno : EIO));
    return;
  }
  if (!ok || std::rename(tmp_.c_str(), target_.path.c_str()) != 0) {
    int e = errno;
    std::remove(tmp_.c_str());
    throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(e ? e : EIO));
  }
}

}  // namespace sv
