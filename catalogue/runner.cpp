#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace catalogue {

namespace fs = std::filesystem;

void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<std::pair<std::vector<std::string>, Case>>& cases) {
  std::vector<Case> with_args;
  for (const auto& [args, c] : cases) {
    with_args.push_back(c);
    with_args.back().args = args;
  }
  run_cases(program, outputs, with_args);
}

void run_cases(const std::string& program, const std::vector<std::string>& outputs,
               const std::vector<Case>& cases) {
  if (!have_program(program)) GTEST_SKIP() << program << " is not built in " << sv::testkit::bin_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(program + ": " + c.what);
    Sandbox box(program);
    for (const auto& [path, content] : c.files) box.put(path, content);
    const bool refused = !c.where.empty();
    if (refused)
      for (const auto& o : outputs) box.put(o, kEarlier);
    const std::set<std::string> before = box.files();

    const Outcome r = box.run(program, c.answers, 20, c.args);
    EXPECT_FALSE(r.timed_out) << "still running after the time limit";
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    if (r.timed_out || r.signal) continue;

    if (refused) {
      EXPECT_EQ(r.status, c.status);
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

std::string windows_text(const std::string& text) {
  std::string s = "\xEF\xBB\xBF";
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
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
