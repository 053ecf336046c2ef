// A private folder for a run's intermediate files (GMT's pages and grids,
// a link for a child's PATH), removed with everything in it when the object
// goes. GMT reads "=" and "+" in a file name as a format or modifiers, so the
// folder's path never holds either: under a TMPDIR whose path does, or one
// where no folder can be made, it is made in /tmp instead.
#pragma once
#include <string>
#include <string_view>

namespace sv {

class ScratchFolder {
 public:
  // PREFIX-XXXXXX in TMPDIR (else /tmp); a Failure when no folder can be made.
  explicit ScratchFolder(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(ScratchFolder&& other) noexcept;
  ScratchFolder& operator=(ScratchFolder&& other) noexcept;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  void remove();
  std::string path_;
};

// The folder a ScratchFolder is made in: TMPDIR when it is set, not empty and
// free of GMT's name syntax, else /tmp.
std::string scratch_base();

}  // namespace sv
