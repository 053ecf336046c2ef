/*
 * Follows an output name through its symbolic links and settles on one of three ways to write:
 * memory for an open descriptor, a plain stream for a FIFO or device, a temporary file for the
 * rest. The OutputFile constructor makes that choice, writers then go through the sink, and
 * commit() finishes the job. Without commit() the destructor drops what was prepared.
 */
#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "failure.h"

namespace sv {

namespace {

// N when the name is one of this process's descriptors, /dev/fd/N or
// /proc/self/fd/N (or /proc/<our pid>/fd/N) and N is open; else -1.
int own_descriptor(const std::string& p) {
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
  std::string rest;
  for (const std::string& head : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), self})
    if (p.size() > head.size() && p.compare(0, head.size(), head) == 0) rest = p.substr(head.size());
  // Nine digits at most keep std::stoi within int, as 999999999 still fits.
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int fd = std::stoi(rest);
  return ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

}  // namespace

OutputTarget output_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::string p = path;
  // The system's own limit of links in a chain.
  for (int hops = 0; hops < 40; ++hops) {
    // Tested at each hop before the link is followed: a link to /proc/self/fd/1 must end as
    // descriptor 1, not as the file behind it.
    if (const int fd = own_descriptor(p); fd >= 0) return {p, true, fd};
    struct stat st;
    // A name that cannot be examined counts as one still to be made, so a dangling link yields its
    // missing target.
    if (::lstat(p.c_str(), &st) != 0) return {p, false};
    if (!S_ISLNK(st.st_mode)) return {p, !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)};
    // Some links, such as those under /proc, report size 0, hence the fallback of 255.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return {p, false};
    const fs::path link(std::string(buf.data(), static_cast<size_t>(n)));
    // A relative link counts from the link's own folder: "out/a" pointing to "b/c" gives
    // "out/b/c".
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
  if (target_.fd >= 0) {
    sink_ = &held_;
    return;
  }
  if (target_.direct) {
    // A FIFO or a device takes the bytes as they come: no name to rename.
    out_.open(target_.path, std::ios::binary | std::ios::out);
    if (!out_) throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno));
    return;
  }
  std::vector<char> name(target_.path.begin(), target_.path.end());
  const char suffix[] = ".tmp-XXXXXX";
  // sizeof counts the closing zero, which mkstemp needs as it fills in the X's in place.
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(name.data());
  if (fd < 0) throw Failure("cannot create " + quoted_name(path_) + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the usual mode of a new file.
  mode_t mask = umask(0);
  umask(mask);
  // A mask of 022 gives mode 0644.
  fchmod(fd, 0666 & ~mask);
  close(fd);
  tmp_ = name.data();
  out_.open(tmp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    // The destructor does not run when a constructor throws, so the file is removed here.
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
    // The last block is usually short and sets the fail state, so the count decides: 70000 bytes
    // come as 65536, then 4464.
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    errno = 0;
    if (!sink_->write(block.data(), n))
      throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno ? errno : EIO));
  }
  if (in.bad()) throw Failure("cannot write " + quoted_name(path_) + ": its contents could not be read back");
}

void OutputFile::commit() {
  if (target_.fd >= 0) {
    done_ = true;
    // What the program printed to the descriptor comes first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const std::string bytes = held_.str();
    // write() may take only part of the bytes; `at` moves on by what was accepted.
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(target_.fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(n < 0 ? errno : EIO));
      at += static_cast<size_t>(n);
    }
    return;
  }
  out_.flush();
  bool ok = static_cast<bool>(out_);
  out_.close();
  ok = ok && !out_.fail();
  // From here the destructor cleans up nothing, so the failure branch below removes the temporary
  // file itself.
  done_ = true;
  if (target_.direct) {
    if (!ok) throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(errno ? errno : EIO));
    return;
  }
  // After a failed write the rename is not even tried, which leaves an earlier file intact.
  if (!ok || std::rename(tmp_.c_str(), target_.path.c_str()) != 0) {
    // Saved first, since std::remove may change errno.
    int e = errno;
    std::remove(tmp_.c_str());
    throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(e ? e : EIO));
  }
}

}  // namespace sv
