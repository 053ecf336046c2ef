/*
 * Runs a fixed detrending command in a child tcsh and blocks until it ends. The PATH is searched
 * for the shell first, then for trend1d and, failing that, gmt, for which a temporary link folder
 * is made. The child's environment is fully built before the fork, so the child only redirects its
 * input and execs. A failed exec comes back to the parent as an errno through a pipe and becomes a
 * Failure.
 */
#include "trend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "console/failure.h"
#include "console/scratch.h"

extern char** environ;

namespace sv::lagbin {

// An empty entry means the current directory: with ":/bin" the first candidate is "./name", then
// "/bin/name".
std::string find_program(const std::string& name, const std::string& path) {
  size_t start = 0;
  for (;;) {
    const size_t colon = path.find(':', start);
    std::string full = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (full.empty()) full.push_back('.');
    full += '/';
    full.append(name);
    struct stat st;
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

namespace {

// A private folder holding one `trend1d` link to GMT's driver, removed
// again when the command is over.
class LinkDir {
 public:
  explicit LinkDir(const std::string& gmt) : dir_(folder()) {
    const std::string link = dir_.path() + "/trend1d";
    if (symlink(gmt.c_str(), link.c_str()) != 0) {
      // Saved at once, since building the message may change errno.
      const int e = errno;
      throw Failure("cannot link trend1d to " + quoted_name(gmt) + ": " + std::strerror(e));
    }
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  static ScratchFolder folder() {
    try {
      return ScratchFolder("lagbin");
    } catch (const Failure& e) {
      throw Failure(std::string("cannot create a directory for the trend1d link: ") + e.what());
    }
  }
  ScratchFolder dir_;
};

}  // namespace

void run_trend1d() {
  const char* p = std::getenv("PATH");
  const std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin";
  const std::string shell = find_program("tcsh", path);
  if (shell.empty()) throw Failure("cannot detrend: the C shell tcsh is not installed (not found on the PATH)");

  // A trend1d of the user's own comes first; GMT's driver only fills the gap.
  std::string child_path = path;
  std::unique_ptr<LinkDir> links;
  if (find_program("trend1d", path).empty()) {
    const std::string gmt = find_program("gmt", path);
    if (gmt.empty()) throw Failure("cannot detrend: GMT is not installed (neither trend1d nor gmt found on the PATH)");
    links = std::make_unique<LinkDir>(gmt);
    // The command sees this folder only through its PATH, so `links` has to live until the wait
    // below is over.
    child_path += ":" + links->dir();
  }

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) env_text.emplace_back(*e);
  env_text.push_back("PATH=" + child_path);
  std::vector<char*> envp;
  // Pointers are taken only once env_text is complete: a later push_back could move the strings
  // and leave them dangling.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  // With -f tcsh skips its startup file, which could otherwise reset the PATH built here.
  const char* argv[] = {"tcsh", "-f", "-c", kTrendCommand, nullptr};

  // The child reports a failed exec through a pipe that a successful exec closes.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Failure("cannot run the C shell: " + std::string(std::strerror(errno)));
  // Text still buffered here would otherwise appear after the child's own output.
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw Failure("cannot run the C shell: " + std::string(std::strerror(e)));
  }
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
      dup2(null, 0);
      // If descriptor 0 was closed, open returns 0 itself, and closing it would undo the
      // redirection.
      if (null != 0) close(null);
    }
    execve(shell.c_str(), const_cast<char**>(argv), envp.data());
    const int e = errno;
    ssize_t w = write(fds[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  // Must precede the read: while the parent holds a write end, the pipe never reaches end of file.
  close(fds[1]);
  int exec_errno = 0;
  ssize_t got;
  do got = read(fds[0], &exec_errno, sizeof exec_errno);
  while (got < 0 && errno == EINTR);
  close(fds[0]);
  int status;
  // Reaps the child after a failed exec too, before the Failure is thrown.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A successful exec gives got == 0; a full int means the exec failed.
  if (got == static_cast<ssize_t>(sizeof exec_errno))
    throw Failure("cannot run the C shell " + quoted_name(shell) + ": " + std::strerror(exec_errno));
}

}  // namespace sv::lagbin
