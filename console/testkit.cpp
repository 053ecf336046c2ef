/*
 * Gives tests temporary folders and runs programs in them as child processes. Sandbox::run and
 * Sandbox::run_under build the argument list and find the executable, then both go through launch,
 * which feeds standard input from a file, polls the child until it ends or its time is up, and
 * reads its output back into an Outcome. Names given to a Sandbox pass through Sandbox::path,
 * which keeps them below its root.
 */
#include "testkit.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/failure.h"

extern char** environ;

namespace sv::testkit {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& content) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

fs::path fresh_dir(const std::string& tag) {
  std::string t = (fs::temp_directory_path() / ("sedvario-" + tag + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside t itself, so after the call t is the path of the new folder.
  if (!::mkdtemp(t.data())) throw std::runtime_error("cannot make a folder like " + t);
  return t;
}

TempDir::TempDir(const std::string& tag) : dir_(fresh_dir(tag)) {}

TempDir::~TempDir() {
  // With an error_code a failed removal is ignored; an exception leaving a destructor would end
  // the test process.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::set<std::string> TempDir::files() const {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), dir_).lexically_normal().string());
  return out;
}

std::string bin_dir() {
  const char* bin = std::getenv("SEDVARIO_BIN");
  return bin ? bin : "";
}

std::string program_path(const std::string& program) {
  if (bin_dir().empty())
    throw std::runtime_error("the test runs " + program +
                             ", but SEDVARIO_BIN, the folder of the built programs, is not set");
  const std::string exe = bin_dir() + "/" + program;
  if (::access(exe.c_str(), X_OK) != 0)
    throw std::runtime_error("the test runs " + program + ", which is not built in " + bin_dir());
  return exe;
}

// root_ is declared before work_ in the class, so the folder exists by the time work_ is derived
// from it.
Sandbox::Sandbox(const std::string& tag) : root_(tag), work_(root_.path() / "work") { fs::create_directory(work_); }

fs::path Sandbox::path(const std::string& name) const {
  // The check works on the text of the path, so the file need not exist yet. "../atl.dir/x"
  // becomes atl.dir/x relative to the root and passes; "../../x" becomes ../x and is refused. An
  // absolute name replaces work_ in the join, and is refused unless it lies below the root.
  const fs::path p = (work_ / name).lexically_normal();
  const fs::path rel = p.lexically_relative(root());
  if (rel.empty() || *rel.begin() == "..")
    throw std::invalid_argument("\"" + name + "\" leads out of the sandbox " + root().string());
  return p;
}

std::set<std::string> Sandbox::files() const {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root()))
    if (!e.is_directory()) out.insert(e.path().lexically_relative(work_).string());
  return out;
}

namespace {

// Runs `exe` with the arguments `arg_text` (its name first) in `dir`; see
// Sandbox::run. `gently`: at the time limit it is asked to end (SIGTERM),
// so that a launcher ends what it started, and killed a few seconds later.
Outcome launch(const std::string& exe, std::vector<std::string> arg_text, const fs::path& dir,
               const std::string& answers, const Env& env, int limit_s, bool gently = false) {
  // A folder of its own, outside the sandbox; it is removed on return, after both outputs have
  // been read into the Outcome.
  const TempDir io("io");
  spit(io / "stdin", answers);
  const std::string in = (io / "stdin").string(), out = (io / "stdout").string(), err = (io / "stderr").string();
  const std::string work = dir.string();

  // This process's environment, the viewer off, then the run's own settings.
  std::map<std::string, std::string> set{{"VARPLOT_VIEWER", ""}};
  // A setting from the caller replaces the default, so a test can turn the viewer back on.
  for (const auto& [name, value] : env) set[name] = value;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // An inherited variable that the run sets itself is left out here, so that its name does not
    // appear twice with two values.
    if (!eq || !set.count(std::string(*e, static_cast<size_t>(eq - *e)))) env_text.emplace_back(*e);
  }
  for (const auto& [name, value] : set) env_text.push_back(name + "=" + value);
  // envp and argv point into the strings of env_text and arg_text, so neither vector may change
  // from here until the child has started. All of it is built before the fork, leaving the child
  // little more than system calls.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& s : arg_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves by _exit, which does not flush the stream buffers it copied from the test
    // process. A failed setup shows as status 126, a failed execve as 127.
    if (fi < 0 || fo < 0 || fe < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }

  Outcome o;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  for (;;) {
    // WNOHANG makes this a poll, so the time limit can be checked between looks.
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      if (gently) {
        ::kill(pid, SIGTERM);
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid, &st, WNOHANG) != pid && std::chrono::steady_clock::now() < grace)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // waitpid gives 0 only while the child still runs. If the loop above has already collected
        // it, the call returns -1 and no signal is sent to a process number that may be in use
        // again.
        if (::waitpid(pid, &st, WNOHANG) == 0) ::kill(pid, SIGKILL);
      } else {
        ::kill(pid, SIGKILL);
      }
      ::waitpid(pid, &st, 0);
      o.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // After a timeout, status stays -1 and signal 0, whatever ended the child.
  if (!o.timed_out) {
    if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
  }
  o.out = slurp(io / "stdout");
  o.err = slurp(io / "stderr");
  return o;
}

}  // namespace

Outcome Sandbox::run(const std::string& program, const std::vector<std::string>& args, const std::string& answers,
                     const Env& env, int limit_s) const {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return launch(program_path(program), argv, work_, answers, env, limit_s);
}

std::string command_path(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // The bound is <= so that an empty last entry counts: "/bin:" gives "/bin", then at = 5 gives
  // ".". An empty entry means the current folder, and an unset PATH is read as one such entry.
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    const std::string exe = dir + "/" + command;
    if (::access(exe.c_str(), X_OK) == 0 && !fs::is_directory(exe)) return exe;
    at = end + 1;
  }
  throw std::runtime_error("the test runs " + command + ", which is not on the PATH");
}

std::vector<std::string> mpirun(int ranks) { return {"mpirun", "-q", "--oversubscribe", "-np", std::to_string(ranks)}; }

Env mpirun_env() {
  Env env{{"OMPI_ALLOW_RUN_AS_ROOT", "1"}, {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"}};
  // Appends to the options already set, since a new value alone would replace them for the run.
  if (const char* lsan = std::getenv("LSAN_OPTIONS"); lsan && *lsan)
    env.emplace_back("LSAN_OPTIONS", std::string(lsan) + ":fast_unwind_on_malloc=0");
  return env;
}

Outcome Sandbox::run_under(const std::vector<std::string>& launcher, const std::string& program,
                           const std::vector<std::string>& args, const Env& env, int limit_s) const {
  if (launcher.empty()) throw std::invalid_argument("run_under: no launcher");
  std::vector<std::string> argv = launcher;
  argv.push_back(program_path(program));
  argv.insert(argv.end(), args.begin(), args.end());
  // The launcher keeps the short name as its argv[0], while execve gets the full path because it
  // does not search the PATH.
  return launch(command_path(launcher.front()), argv, work_, "", env, limit_s, true);
}

// Only a Failure is caught; an exception of another type passes through and fails the test.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace sv::testkit
