// Programs that take options: CLI11 parses them, --help lists each option
// with the question it answers, and a bad option or value is one line on
// standard error instead of a question asked again.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "program.h"

namespace sv {

// Parses argv into the options declared on app, then runs body as
// run_program does: --help (the summary, then the options) and --version
// answer at once; a parse error prints "name: what (try --help)" and returns 2;
// a Failure from body prints "name: what" and returns 1.
int run_program(int argc, char** argv, const ProgramInfo& info, CLI::App& app, const std::function<void()>& body);

// True when both names lead to the same existing file (same device and
// inode), however they are spelled.
bool same_file(const std::string& a, const std::string& b);

// A Failure naming both when output would replace input; call before any work.
void refuse_overwrite(const std::string& input, const std::string& output);

}  // namespace sv
