// The console dialogue: prompts are whole lines on the output, answers whole
// lines of the input, numbers in free format.
#pragma once
#include <iostream>
#include <string>

#include "format.h"
#include "freeformat.h"

namespace sv {

class Dialogue {
 public:
  Dialogue(std::istream& in = std::cin, std::ostream& out = std::cout)
      : in_(in, FreeReader::StandardInput{}), out_(out) {}

  // One line of output, flushed so that it shows before any wait.
  void say(std::string_view line);
  template <class... T>
  void say_items(const T&... items) {
    say(free_line(items...));
  }

  // One answer line; end of input is a Failure.
  std::string answer();
  // A file-name answer: its first 80 characters without trailing blanks.
  std::string file_name();
  // A yes/no answer: yes only when the first character is a lower-case "y".
  bool yes();
  // The first character of an answer line (a blank for an empty line).
  char first_char();
  // A free-format read of the given values.
  template <class... T>
  void read(T&... v) {
    in_.read(v...);
  }

  std::ostream& out() { return out_; }
  FreeReader& in() { return in_; }

 private:
  FreeReader in_;
  std::ostream& out_;
};

}  // namespace sv
