/*
 * Runs Ghostscript as a child process to turn a page's first sheet into an image, and waits for it
 * to end. The arguments go over as a vector, so no shell reads the file names. The child's output
 * is kept in gs.log in the scratch folder, where a failure finds its reason.
 */
#include "render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "console/failure.h"

extern char** environ;

namespace sv::mapgram {

namespace {
// A log that cannot be opened, or holds only blank lines, gives an empty string, and render then
// leaves the reason out.
std::string first_line_of(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  return "";
}
}  // namespace

void render(const std::string& page, const std::string& image, const Raster& raster, const std::string& scratch) {
  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-dFirstPage=1",
                                   "-dLastPage=1",
                                   std::string("-sDEVICE=") + raster.device,
                                   "-r" + std::to_string(raster.dpi)};
  if (raster.smooth) {
    args.push_back("-dTextAlphaBits=4");
    args.push_back("-dGraphicsAlphaBits=4");
  }
  args.push_back("-sOutputFile=" + image);
  // "--" would start a PostScript program's arguments; "-f" marks the page as a file.
  args.push_back("-f");
  args.push_back(page);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string log = scratch + "/gs.log";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the opening of 1: done earlier, errors would go to the parent's standard output
  // instead of the log.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid;
  const int rc = posix_spawnp(&pid, "gs", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) throw sv::Failure(std::string("cannot start Ghostscript (gs): ") + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait while the child still runs; only other errors give up.
    if (errno != EINTR) throw sv::Failure(std::string("lost Ghostscript: ") + std::strerror(errno));
  }
  // A child killed by a signal has no exit status, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = first_line_of(log);
    throw sv::Failure("Ghostscript could not render the page" + (why.empty() ? "" : ": " + why));
  }
}

}  // namespace sv::mapgram
