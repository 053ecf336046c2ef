/*
 * Fills a uniquely named sibling of the target file through a stream, then either renames it over
 * the target or deletes it. The done_ flag decides which: commit() sets it on success and on a
 * reported failure, so the destructor deletes only what commit() has not dealt with.
 */
#include "outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"

namespace sv {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".tmp-XXXXXX";
  // sizeof suffix counts the terminating zero, which mkstemp needs to find the end of the name.
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  int fd = mkstemp(name.data());
  if (fd < 0) throw Failure("cannot create " + quoted_name(path_) + ": " + std::strerror(errno));
  // mkstemp makes the file private; give it the usual mode of a new file.
  mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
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
    std::remove(tmp_.c_str());
  }
}

void OutputFile::commit() {
  out_.flush();
  bool ok = static_cast<bool>(out_);
  out_.close();
  // close() reports its own failure through failbit, so the stream is asked once more before the
  // rename.
  ok = ok && !out_.fail();
  if (!ok || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int e = errno;
    std::remove(tmp_.c_str());
    done_ = true;
    throw Failure("cannot write " + quoted_name(path_) + ": " + std::strerror(e ? e : EIO));
  }
  done_ = true;
}

}  // namespace sv
