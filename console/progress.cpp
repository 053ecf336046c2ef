/*
 * Writes status texts to standard error, each starting with a carriage return so that it is drawn
 * over the one before. count() and percent() word the text and pass it to show(), which stays
 * silent unless descriptor 2 was a terminal at construction.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <utility>

namespace sv {

ProgressLine::ProgressLine(std::string program) : program_(std::move(program)), active_(isatty(2) != 0) {}

void ProgressLine::show(const std::string& text, bool last) const {
  if (!active_) return;
  std::cerr << '\r' << program_ << ": " << text << (last ? "\n" : "") << std::flush;
}

void ProgressLine::count(const std::string& what, int64_t done, int64_t total) const {
  show(what + ' ' + std::to_string(done) + " of " + std::to_string(total), done >= total);
}

void ProgressLine::percent(const std::string& what, double fraction) const {
  char pct[8];
  // The cast cuts off the fraction, so 0.999 shows 99% and not yet 100%.
  std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100.0));
  show(what + ' ' + pct, fraction >= 1.0);
}

void ProgressLine::finish() const {
  if (active_) std::cerr << '\n' << std::flush;
}

}  // namespace sv
