/*
 * Checks, on real files in a temporary folder, that an output is refused when it is the same file
 * as another output or an input, that written outputs appear together at commit(), and that a
 * scratch folder goes away with its contents. Outputs are used in a fixed order: declare() each
 * name with its option, check() against the inputs, open() by the index declare() returned, then
 * commit(). Two of the tests change state of the whole process, the working directory and TMPDIR,
 * and put it back before they end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "console/failure.h"
#include "console/outputs.h"
#include "console/scratch.h"
#include "console/testkit.h"

using namespace sv;
namespace fs = std::filesystem;

namespace {

using testkit::failure_of;

// Runs in a folder, for names relative to it ("x", "./x").
class InFolder {
 public:
  // The initialiser of back_ runs before the body, so it holds the old folder and not p. An
  // InFolder declared after its TempDir is destroyed first, so the process has left the folder by
  // the time the TempDir goes.
  explicit InFolder(const fs::path& p) : back_(fs::current_path()) { fs::current_path(p); }
  ~InFolder() { fs::current_path(back_); }

 private:
  fs::path back_;
};

// Returns a set because directory_iterator gives entries in no fixed order. Hidden names are
// listed too, so a leftover temporary file would show up.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
  return s;
}

}  // namespace

TEST(Outputs, TwoNamesOfOneFileClash) {
  const testkit::TempDir dir("outputs-clash");
  const InFolder here(dir.path());
  dir.put("x", "old\n");
  fs::create_symlink("x", dir / "link");
  fs::create_hard_link(dir / "x", dir / "hard");
  // "later" is never created, so this link dangles and the clash has to be found with no existing
  // file to compare.
  fs::create_symlink("later", dir / "to-later");
  fs::create_directory(dir / "sub");
  const struct {
    const char *a, *b;
    bool clash;
  } cases[] = {
      {"x", "x", true},          {"x", "./x", true},         {"x", "link", true},         {"x", "hard", true},
      {"sub/../x", "x", true},   {"later", "./later", true}, {"later", "to-later", true}, {"x", "y", false},
      {"later", "other", false},
  };
  for (const auto& c : cases) {
    Outputs outs;
    outs.declare("--a", c.a);
    outs.declare("--none", "");  // not asked for: never a clash
    outs.declare("--b", c.b);
    const std::optional<OutputClash> found = outs.clash();
    ASSERT_EQ(found.has_value(), c.clash) << c.a << " and " << c.b;
    if (!c.clash) continue;
    EXPECT_EQ(found->first.option, "--a");
    EXPECT_EQ(found->second.option, "--b");
    EXPECT_EQ(failure_of([&] { outs.check({}); }),
              "--b: names the same file as --a, \"" + std::string(c.b) + "\"; each output needs its own");
  }
  EXPECT_EQ(dir.get("x"), "old\n");
}

TEST(Outputs, RefusesAnInputAndWhatCannotBeWritten) {
  const testkit::TempDir dir("outputs-checks");
  dir.put("in.txt", "data\n");
  Outputs outs;
  // The extra "." makes the spelling differ from the input's, so comparing the two strings would
  // not find the match.
  outs.declare("--json", (dir / "." / "in.txt").string());
  // The empty input name comes first: it must neither match nor end the search before the real
  // one.
  EXPECT_NE(failure_of([&] { outs.check({"", (dir / "in.txt").string()}); }).find("over the input"), std::string::npos);
  Outputs nowhere;
  nowhere.declare("--json", (dir / "no" / "such.json").string());
  EXPECT_NE(failure_of([&] { nowhere.check({(dir / "in.txt").string()}); }).find("no folder"), std::string::npos);
  EXPECT_EQ(dir.get("in.txt"), "data\n");
}

// Nothing is put in place before commit(): a failure on the way leaves every
// earlier file as it was, and no temporary file beside it. A device is
// written as named.
TEST(Outputs, CommitPutsEveryOutputInPlaceOrNone) {
  const testkit::TempDir dir("outputs-commit");
  dir.put("a.txt", "old a\n");
  dir.put("b.txt", "old b\n");
  const auto write_both = [&](bool fail) {
    Outputs outs;
    const size_t a = outs.declare("--a", (dir / "a.txt").string());
    const size_t b = outs.declare("--b", (dir / "b.txt").string());
    const size_t n = outs.declare("--null", "/dev/null");
    outs.check({});
    outs.open(a).out() << "new a\n";
    outs.open(n).out() << "gone\n";
    // Here a is already written and b not yet opened; the exception destroys outs without a
    // commit().
    if (fail) throw Failure("on the way");
    outs.open(b).out() << "new b\n";
    outs.commit();
  };
  EXPECT_EQ(failure_of([&] { write_both(true); }), "on the way");
  EXPECT_EQ(dir.get("a.txt"), "old a\n");
  EXPECT_EQ(dir.get("b.txt"), "old b\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
  write_both(false);
  EXPECT_EQ(dir.get("a.txt"), "new a\n");
  EXPECT_EQ(dir.get("b.txt"), "new b\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
  // Fails if commit() put a regular file in place of the device.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ScratchFolder, IsRemovedWithEverythingInIt) {
  std::string path;
  {
    const ScratchFolder s("scratch-test");
    path = s.path();
    ASSERT_TRUE(fs::is_directory(path));
    EXPECT_EQ(fs::path(path).filename().string().rfind("scratch-test-", 0), 0u);
    testkit::spit(fs::path(path) / "sub" / "page.ps", "x\n");
    fs::create_symlink("/etc/hostname", fs::path(path) / "link");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists("/etc/hostname"));  // a link is removed, not what it leads to
}

// GMT reads "=" and "+" in a name as a format or modifiers: a TMPDIR that
// holds either, or one that is not there, gives way to /tmp.
TEST(ScratchFolder, KeepsOutOfGmtsNameSyntax) {
  const testkit::TempDir dir("scratch-env");
  const char* before = std::getenv("TMPDIR");
  // Copied at once, since setenv may invalidate the string getenv returned; before itself is later
  // tested only for null.
  const std::string saved = before ? before : "";
  const struct {
    std::string tmpdir;
    bool used;
  } cases[] = {
      {(dir / "a=b").string(), false},
      {(dir / "a+b").string(), false},
      {(dir / "missing").string(), false},
      {(dir / "plain").string(), true},
      {"", false},
  };
  for (const char* sub : {"a=b", "a+b", "plain"}) fs::create_directory(dir / sub);
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir.c_str(), 1);
    const ScratchFolder s("scratch-test");
    EXPECT_EQ(s.path().find_first_of("=+"), std::string::npos) << s.path();
    EXPECT_EQ(fs::path(s.path()).parent_path().string(), c.used ? c.tmpdir : "/tmp") << c.tmpdir;
  }
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // Each ScratchFolder ended with its pass of the loop, so even "plain", where one was made, is
  // empty again.
  for (const char* sub : {"a=b", "a+b", "plain"}) EXPECT_TRUE(fs::is_empty(dir / sub)) << sub;
}
