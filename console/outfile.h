// Outputs as the user named them. A regular file (or a name not yet made)
// appears only when complete: written under a temporary name in its folder
// and renamed into place by commit(); destroyed without commit() (an error
// on the way), the temporary file goes and any earlier file of that name is
// untouched. A symbolic link is written through: its target is the file
// written, the link stays. A FIFO or a device is written directly, as named,
// never replaced.
#pragma once
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

namespace sv {

// What an output name leads to: the end of its chain of symbolic links (the
// name itself when it is none), and whether that is written directly (it
// exists and is neither a regular file nor a folder). A Failure for a chain
// that loops.
struct OutputTarget {
  std::string path;
  bool direct = false;
  // One of this process's open descriptors (/dev/stdout, /dev/fd/N,
  // /proc/self/fd/N): written through the descriptor itself, at its own
  // offset and in its own mode (a shell's >> appends), never reopened or
  // replaced; -1 otherwise.
  int fd = -1;
};
OutputTarget output_target(const std::string& path);

// The absolute, link-free name of what an output name leads to, for
// comparing names of files that may not exist yet.
std::string resolved_output(const std::string& path);

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& out() { return *sink_; }
  // The name as given, which messages use.
  const std::string& path() const { return path_; }
  // Appends the whole of `in`, block by block, each write checked: a copy
  // cut short (a full disk) is a Failure, never a shorter file. (Streaming
  // a streambuf with << stops at a failed write without an error.)
  void copy_from(std::istream& in);
  // Flushes, checks for write errors and renames into place; a Failure on error.
  void commit();

 private:
  std::string path_, tmp_;
  OutputTarget target_;
  std::ofstream out_;
  // An open descriptor's bytes, held until commit() so that they follow
  // whatever the program printed there before.
  std::ostringstream held_;
  std::ostream* sink_ = &out_;
  bool done_ = false;
};

}  // namespace sv
