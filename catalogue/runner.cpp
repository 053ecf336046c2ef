#include "runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace catalogue {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string bin_dir() {
  const char* bin = std::getenv("SEDVARIO_BIN");
  return bin ? bin : "";
}

}  // namespace

Sandbox::Sandbox(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = "sv-catalogue-" + tag + "-" + (info ? info->name() : "x") + "-" +
                           std::to_string(::getpid());
  root_ = (fs::temp_directory_path() / name).string();
  io_ = root_ + ".io";
  fs::remove_all(root_);
  fs::remove_all(io_);
  fs::create_directories(fs::path(root_) / "work");
  fs::create_directories(io_);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::remove_all(io_, ec);
}

void Sandbox::put(const std::string& path, const std::string& content) const {
  spit(fs::path(root_) / "work" / path, content);
}

std::string Sandbox::get(const std::string& path) const { return slurp(fs::path(root_) / "work" / path); }

bool Sandbox::exists(const std::string& path) const { return fs::exists(fs::path(root_) / "work" / path); }

std::set<std::string> Sandbox::files() const {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), root_).lexically_normal().string());
  return out;
}

Outcome Sandbox::run(const std::string& program, const std::string& answers, int limit_s) const {
  const std::string exe = bin_dir() + "/" + program;
  const fs::path io(io_);
  spit(io / "stdin", answers);
  const std::string in = (io / "stdin").string(), out = (io / "stdout").string(), err = (io / "stderr").string();
  const std::string work = (fs::path(root_) / "work").string();

  // The environment of the run: this one, without a viewer for plot pages.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VARPLOT_VIEWER=", 15) != 0) env_text.emplace_back(*e);
  env_text.emplace_back("VARPLOT_VIEWER=");
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || fe < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }

  Outcome o;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  for (;;) {
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      o.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!o.timed_out) {
    if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
  }
  o.out = slurp(io / "stdout");
  o.err = slurp(io / "stderr");
  return o;
}

bool have_program(const std::string& program) {
  return !bin_dir().empty() && ::access((bin_dir() + "/" + program).c_str(), X_OK) == 0;
}

void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<Case>& cases) {
  if (!have_program(program)) GTEST_SKIP() << program << " is not built in " << bin_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(program + ": " + c.what);
    Sandbox box(program);
    for (const auto& [path, content] : c.files) box.put(path, content);
    const bool refused = !c.where.empty();
    if (refused)
      for (const auto& o : outputs) box.put(o, kEarlier);
    const std::set<std::string> before = box.files();

    const Outcome r = box.run(program, c.answers);
    EXPECT_FALSE(r.timed_out) << "still running after the time limit";
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    if (r.timed_out || r.signal) continue;

    if (refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
      EXPECT_TRUE(r.err.starts_with(program + ": " + c.where)) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      // Nothing half-written, nothing left over, the earlier output intact.
      EXPECT_EQ(box.files(), before);
      for (const auto& o : outputs) EXPECT_EQ(box.get(o), kEarlier) << o;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // The only new files are the program's outputs.
      for (const auto& f : box.files()) {
        if (before.count(f)) continue;
        EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(),
                                [&](const std::string& o) { return fs::path("work/" + o).lexically_normal() == f; }))
            << "left behind: " << f;
      }
      if (c.normal) c.normal(box, r);
    }
  }
}

std::string binary_bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  s.replace(0, 4, "\x7f" "ELF");
  return s;
}

std::string long_text(size_t n, char c) { return std::string(n, c); }

}  // namespace catalogue
