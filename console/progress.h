// The progress line the long-running programs show on standard error while
// they work: redrawn in place, and only when standard error is a terminal,
// so that logs and pipes never see it.
#pragma once
#include <cstdint>
#include <string>

namespace sv {

class ProgressLine {
 public:
  // Active when standard error is a terminal.
  explicit ProgressLine(std::string program);
  bool active() const { return active_; }
  // "\r<program>: <text>", ended by a newline when `last`.
  void show(const std::string& text, bool last = false) const;
  // "<what> <done> of <total>", the last at done >= total.
  void count(const std::string& what, int64_t done, int64_t total) const;
  // "<what> <percent>%" (right-aligned in three places), the last at 1.
  void percent(const std::string& what, double fraction) const;
  // Ends a line that was left open.
  void finish() const;

 private:
  std::string program_;
  bool active_ = false;
};

}  // namespace sv
