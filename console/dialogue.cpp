/*
 * Writes prompts as flushed lines and reduces whole answer lines to file names, characters or
 * yes/no.
 */
#include "dialogue.h"

namespace sv {

void Dialogue::say(std::string_view line) {
  out_ << line << '\n';
  out_.flush();
}

std::string Dialogue::answer() { return in_.line("an answer"); }

std::string Dialogue::file_name() {
  std::string s = answer();
  // Cut first, so blanks left at the new end go too.
  if (s.size() > 80) s.resize(80);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

char Dialogue::first_char() {
  std::string s = answer();
  return s.empty() ? ' ' : s[0];
}

bool Dialogue::yes() { return first_char() == 'y'; }

}  // namespace sv
