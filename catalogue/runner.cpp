/*
 * Runs each case in a sandbox of its own and builds the cases and damaged inputs that the test
 * files share. A case with a `where` must be refused: one line on standard error, the expected
 * status, the same set of files, and outputs that still hold the text put there before the run. A
 * case without one must end with status 0, a silent standard error and no new files but the listed
 * outputs, after which its own checker looks at the results.
 */
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace catalogue {

namespace fs = std::filesystem;

void run_cases(const std::string& program, const std::vector<std::string>& outputs, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(program + ": " + c.what);
    Sandbox box("catalogue-" + program);
    for (const auto& [path, content] : c.files) box.put(path, content);
    const bool refused = !c.where.empty();
    // Laid down after the case's files and before the snapshot: an output with an input's name
    // would overwrite that input, and a snapshot taken sooner would show these files as new.
    if (refused)
      for (const auto& o : outputs) box.put(o, kEarlier);
    const std::set<std::string> before = box.files();

    const Outcome r = box.run(program, c.args, c.answers);
    EXPECT_FALSE(r.timed_out) << "still running after the time limit";
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    // After a time-out or a signal the status and the output say nothing about the case, so the
    // next one follows.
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
        // Normalizing turns a listed ./map.ps into map.ps before it is compared with the names the
        // sandbox reports.
        EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(),
                                [&](const std::string& o) { return fs::path(o).lexically_normal() == f; }))
            << "left behind: " << f;
      }
      if (c.normal) c.normal(box, r);
    }
  }
}

Case refused(std::string what, Files files, std::string answers, std::string where, std::string says,
             std::vector<std::string> args) {
  Case c{std::move(what), std::move(files), std::move(answers), std::move(where), std::move(says), {}};
  c.args = std::move(args);
  return c;
}

Case slip(Case c) {
  c.status = 2;
  return c;
}

std::vector<Case> semivariogram_refusals(const std::string& answers, int values) {
  auto sv = [](const std::string& text) { return Files{{"sv.txt", text}}; };
  // The same number is expected after a bare count line and after four whole entries, so `values`
  // is what one further entry still wants, not what the whole count promises.
  const std::string still = "end of input with " + std::to_string(values) + " values still to read";
  return {
      refused("missing file", {}, answers, "cannot open \"sv.txt\"", "No such file"),
      refused("empty file", sv(""), answers, "\"sv.txt\": empty, ", "1 value expected"),
      refused("count line only", sv("4\n"), answers, "\"sv.txt\", line 1: ", still),
      refused("file cut short", sv(kSemivariogram.substr(0, 30)), answers, "\"sv.txt\", line 4: ", "end of input"),
      refused("count beyond 32 bits", sv(replaced(kSemivariogram, "4\n", "3000000000\n")), answers,
              "\"sv.txt\", line 1: ", "\"3000000000\" is not an integer"),
      refused("real beyond single precision", sv(replaced(kSemivariogram, "2.0 300", "1e39 300")), answers,
              "\"sv.txt\", line 3: ", "\"1e39\" is not a number"),
      // Entries are read as they come: a count the file cannot back ends at
      // its end, without reserving room for it first.
      refused("count of two billion", sv(replaced(kSemivariogram, "4\n", "2000000000\n")), answers,
              "\"sv.txt\", line 5: ", still),
      refused("binary file", sv(binary_bytes(4096)), answers, "\"sv.txt\", line 1: ", "is not an integer"),
  };
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // Only the first match changes. When `from` is absent, find gives npos and replace throws
  // std::out_of_range, so a case cannot run on text that was left as it was.
  return s.replace(s.find(from), from.size(), to);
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
  // The fixed nonzero start gives the same bytes in each run; from zero the shifts would yield
  // nothing but zeros.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  // The literal is split because E is a hex digit and would be drawn into the \x7f escape. For n
  // below 4 the result still has four bytes.
  s.replace(0, 4,
            "\x7f"
            "ELF");
  return s;
}

std::string long_text(size_t n, char c) { return std::string(n, c); }

}  // namespace catalogue
