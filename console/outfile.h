// An output file that appears only when complete: written under a temporary
// name in the same folder and renamed into place by commit(). Destroyed
// without commit() (an error on the way), it removes the temporary file and
// leaves any earlier file of that name untouched.
#pragma once
#include <fstream>
#include <string>

namespace sv {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& out() { return out_; }
  const std::string& path() const { return path_; }
  // Flushes, checks for write errors and renames into place; a Failure on error.
  void commit();

 private:
  std::string path_, tmp_;
  std::ofstream out_;
  bool done_ = false;
};

}  // namespace sv
