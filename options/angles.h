// Directions and angles as options: azimuths in degrees clockwise from north
// with no sense, so every value is taken into [0, 180) and the program says
// so on standard error when it had to.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace sv::options {

// deg folded into [0, 180); a finite value already there is kept to the bit.
double fold_angle(double deg);

// The note for a value that was folded: "--direction: 200 taken as 20".
std::string fold_note(const std::string& option, const std::string& what, double given, double folded);

// Each note said as "<program>: <note>" on standard error once the command
// line is taken (option_note).
void tell(const CLI::App& app, const std::vector<std::string>& notes);

struct Directions {
  std::vector<double> values;  // folded, in the order given
  std::vector<std::string> notes;
};

// The directions of an option's text (blanks, commas or tabs between them):
// each a finite number, folded, and no two alike once folded (they would
// share one file, or count the same pairs twice). A refused text ends the
// parse (status 2).
Directions read_directions(const std::string& option, const std::string& text);

// Declares an option of directions; `store` receives them once read, and
// the folds are told.
CLI::Option* add_directions(CLI::App& app, const std::string& name, std::function<void(std::vector<double>)> store,
                            const std::string& help);

}  // namespace sv::options
