// The detrending command: GMT's trend1d run through the C shell.
#pragma once
#include <string>

namespace sv::lagbin {

// The fixed command line; its ">!" redirection needs a C shell.
inline constexpr const char* kTrendCommand = "trend1d dg.out -Fxr -N2 >! dg_dt.out";

// Full path of an executable `name` in the colon-separated `path`, or "".
std::string find_program(const std::string& name, const std::string& path);

// Runs kTrendCommand with `tcsh -f -c` in the current directory and waits for
// it; its exit status is not looked at. When no `trend1d` is on the PATH but
// GMT's `gmt` driver is, a private directory holding a `trend1d` link to it
// is put at the end of the command's PATH. A missing C shell or GMT is a
// Failure.
void run_trend1d();

}  // namespace sv::lagbin
