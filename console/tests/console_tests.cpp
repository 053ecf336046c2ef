/*
 * Tests reading free-format values, dialogues, number formatting, output files, file identity, the
 * test sandbox, command-line options and thread counts. Readers and dialogues work on string
 * streams, output files on real files in temporary folders, and run_program is called inside the
 * test process with its output captured. Where a Failure is expected, failure_of turns it into
 * text to compare. Some tests change state of the whole process, such as environment variables, a
 * file-size limit or a signal's handling, so they must not run at the same time in one process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/cli.h"
#include "console/dialogue.h"
#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"
#include "console/outfile.h"
#include "console/testkit.h"

using namespace sv;

namespace {
using testkit::failure_of;
}  // namespace

TEST(FreeFormat, ReadsAcrossLinesAndDropsRestOfLastLine) {
  std::istringstream in("1, 2.5\n\n  3d2 extra words\n4 5 6\n");
  FreeReader r(in, "t.txt");
  int a;
  float b;
  double c;
  int d;
  r.read(a, b, c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2.5f);
  // A "d" marks the exponent as "e" does, so 3d2 is 300.
  EXPECT_EQ(c, 300.0);
  r.read(d);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(r.line_number(), 4);
  EXPECT_FALSE(r.try_read(d));
}

TEST(FreeFormat, TokenTable) {
  struct Case {
    const char* tok;
    bool int_ok;
    bool real_ok;
    double real;
  };
  // An integer takes one optional sign and digits only, so "1." is a real but no integer.
  // 99999999999 is beyond the 32-bit limit of 2147483647 and passes only as a real. A second sign,
  // a lone sign, trailing letters and empty text fail for both types.
  const Case cases[] = {
      {"12", true, true, 12},      {"-7", true, true, -7},
      {"+3", true, true, 3},       {"1.5", false, true, 1.5},
      {"1.", false, true, 1},      {".5", false, true, 0.5},
      {"1E3", false, true, 1000},  {"1D-2", false, true, 0.01},
      {"2.5d0", false, true, 2.5}, {"abc", false, false, 0},
      {"1x", false, false, 0},     {"", false, false, 0},
      {"--1", false, false, 0},    {"99999999999", false, true, 99999999999.0},
      {"+-1", false, false, 0},    {"-+1", false, false, 0},
      {"+", false, false, 0},
  };
  for (const auto& c : cases) {
    int32_t i;
    double d;
    EXPECT_EQ(parse_value(c.tok, i), c.int_ok) << c.tok;
    EXPECT_EQ(parse_value(c.tok, d), c.real_ok) << c.tok;
    // The parsed value is compared only where parsing should succeed; otherwise d may never have
    // been given one.
    if (c.real_ok) {
      EXPECT_EQ(d, c.real) << c.tok;
    }
  }
  float f;
  EXPECT_TRUE(parse_value("NaN", f) && std::isnan(f));
  EXPECT_TRUE(parse_value("-Infinity", f) && f < 0 && std::isinf(f));
  EXPECT_TRUE(parse_value("inf", f) && std::isinf(f));
  // A single-precision read rounds the decimal text once, straight to float.
  EXPECT_TRUE(parse_value("0.1", f));
  EXPECT_EQ(f, 0.1f);
}

TEST(FreeFormat, ErrorsNameInputLineAndText) {
  // Files are named in quotes, so that an empty name shows; standard input is
  // named plainly, and the end of the answers names the last answer line.
  struct Case {
    std::string text;
    const char* file;
    std::string message;
  };  // file nullptr: answers
  const Case cases[] = {
      {"1 2\n3 x4\n", "pairs.txt", "\"pairs.txt\", line 2: \"x4\" is not an integer"},
      {"1 2\n3\n", "", "\"\", line 2: end of input with 1 value still to read"},
      {"", "my data.txt", "\"my data.txt\": empty, 2 values expected"},
      {"1 2\n3 x4\n", nullptr, "standard input, line 2: \"x4\" is not an integer"},
      {"1 2\n3\n", nullptr, "standard input: end of input after answer line 2, with 1 value still to read"},
      {"", nullptr, "standard input: end of input before the first answer line, with 2 values still to read"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    // Only a null name selects standard input. The empty name in the second case is still a file
    // name and must appear as "" in the message.
    FreeReader r = c.file ? FreeReader(in, c.file) : FreeReader(in, FreeReader::StandardInput{});
    int a, b;
    EXPECT_EQ(failure_of([&] {
                // The loop has no exit of its own: it reads pairs until the reader throws.
                for (;;) r.read(a, b);
              }),
              c.message);
  }

  std::istringstream dot("2.0\n");
  FreeReader t(dot, "g.asc");
  int a;
  // A whole value is not enough for an integer; the decimal point alone makes "2.0" a real.
  EXPECT_NE(failure_of([&] { t.read(a); }).find("\"2.0\" is not an integer"), std::string::npos);

  EXPECT_NE(failure_of([] { FreeReader f("/nonexistent/file"); }).find("cannot open \"/nonexistent/file\""),
            std::string::npos);
  // rfind with position 0 matches only at the start, so this checks the beginning of the message
  // and leaves the system's reason after the colon open.
  EXPECT_EQ(failure_of([] { FreeReader f(""); }).rfind("cannot open \"\": ", 0), 0u);
}

TEST(FreeFormat, ByteOrderMarkBeforeTheFirstLineIsIgnored) {
  const std::string bom = "\xEF\xBB\xBF";
  // Every check runs without the mark and with it, and the results must agree.
  for (const std::string& start : {std::string(), bom}) {
    // The carriage return before the line end must go too, since line() has to give exactly
    // "header".
    std::istringstream in(start + "header\r\n3, 4\n");
    FreeReader r(in, "t.txt");
    EXPECT_EQ(r.line(), "header");
    int a, b;
    r.read(a, b);
    EXPECT_EQ(a + b, 7);

    std::istringstream values(start + "3 4\n");
    FreeReader v(values, "t.txt");
    v.read(a, b);
    EXPECT_EQ(a + b, 7);

    // The answers of a dialogue get the same treatment; with the mark left in, "y" would not be
    // taken as yes.
    std::istringstream answers(start + "y\n");
    std::ostringstream out;
    Dialogue d(answers, out);
    EXPECT_TRUE(d.yes());
  }
  // A mark alone is an empty file.
  std::istringstream alone(bom);
  FreeReader e(alone, "t.txt");
  EXPECT_EQ(failure_of([&] { e.line("the header line"); }), "\"t.txt\": empty, the header line was expected");
  // Anywhere else it is text like any other.
  std::istringstream later("1\n" + bom + "2\n");
  FreeReader r(later, "t.txt");
  int a;
  r.read(a);
  // The three bytes stay part of the value and are printed as \x escapes, so that an otherwise
  // invisible cause shows in the message.
  EXPECT_EQ(failure_of([&] { r.read(a); }), "\"t.txt\", line 2: \"\\xEF\\xBB\\xBF2\" is not an integer");
}

TEST(Dialogue, AnswerLines) {
  // The answers are used up in order, one line per call. The 90 letters are cut to 80, "yes"
  // agrees, "Yes" and the empty line do not, and the blanks after name.txt are dropped.
  std::istringstream in(std::string(90, 'a') + "\nyes\nYes\n\n" + "name.txt   \n");
  std::ostringstream out;
  Dialogue d(in, out);
  EXPECT_EQ(d.file_name(), std::string(80, 'a'));
  EXPECT_TRUE(d.yes());
  EXPECT_FALSE(d.yes());
  EXPECT_FALSE(d.yes());
  EXPECT_EQ(d.file_name(), "name.txt");
  EXPECT_EQ(failure_of([&] { d.yes(); }),
            "standard input: end of input after answer line 5, where an answer was expected");
  std::istringstream none("");
  Dialogue e(none, out);
  EXPECT_EQ(failure_of([&] { e.answer(); }),
            "standard input: end of input before the first answer line, where an answer was expected");
}

TEST(FreeOutput, ShortestRoundTrip) {
  // The digits depend on the type: as many as are needed to read the same float or double back. A
  // third in single precision therefore takes 0.33333334, while 0.1f needs only 0.1 although it is
  // not exactly a tenth.
  EXPECT_EQ(num(0.1f), "0.1");
  EXPECT_EQ(num(0.1), "0.1");
  EXPECT_EQ(num(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(num(-0.0f), "-0");
  EXPECT_EQ(num(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(num(-std::numeric_limits<double>::infinity()), "-Infinity");
  // Parts are joined by one blank, but none is added where the text already brings its own, as "N2
  // = " and " +- " do.
  EXPECT_EQ(free_line("N2 = ", 1.5f, " +- ", 0.25f), "N2 = 1.5 +- 0.25");
  EXPECT_EQ(free_line(1.5f, 2.0f, 7), "1.5 2 7");
  EXPECT_EQ(free_line("input file name", 2), "input file name 2");
}

TEST(FixedWidth, Table) {
  struct Case {
    double v;
    int w, d;
    const char* text;
  };
  // 2.25 gives 2.2, 0.125 gives 0.12 and 2.75 gives 2.8: these are exact halves in binary and go
  // to the even digit. A zero before the point is dropped only when the width demands it, so 0.02
  // with three decimals is "0.020" in five places and ".020" in four. A value that still does not
  // fit fills its field with asterisks, and a tiny negative one keeps its sign.
  const Case cases[] = {
      {36.5, 8, 5, "36.50000"}, {-121.25, 10, 5, "-121.25000"}, {1.5, 6, 2, "  1.50"},     {5.6f, 5, 1, "  5.6"},
      {2.25, 5, 1, "  2.2"},    {2.75, 5, 1, "  2.8"},          {0.125, 4, 2, "0.12"},     {0.02, 5, 3, "0.020"},
      {0.02, 4, 3, ".020"},     {-1e-9, 8, 5, "-0.00000"},      {123456.0, 5, 1, "*****"}, {-99, 5, 1, "-99.0"},
      {NAN, 5, 1, "  NaN"},     {-INFINITY, 3, 1, "***"},       {0.27, 3, 1, "0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.v, c.w, c.d), c.text) << c.v;
  EXPECT_EQ(integer(1234, 4), "1234");
  EXPECT_EQ(integer(5, 2), " 5");
  EXPECT_EQ(integer(-99, 3), "-99");
  // Five digits in four places give asterisks, never a shortened number that could be mistaken for
  // a real one.
  EXPECT_EQ(integer(12345, 4), "****");
}

TEST(OutputFile, FailedWriteLeavesEarlierFileIntact) {
  namespace fs = std::filesystem;
  const sv::testkit::TempDir dir("outfile");
  std::string path = (dir / "t.txt").string();
  {
    // The inner braces end the object's life before the next step, so its destructor has run by
    // the time the folder is looked at.
    OutputFile f(path);
    f.out() << "good\n";
    f.commit();
  }
  {
    OutputFile f(path);
    f.out() << "half";
    // no commit: an error on the way
  }
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  EXPECT_EQ(s, "good");
  // A single entry in the folder shows that the abandoned write left no temporary file beside
  // t.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A copy cut short by a full disk (here a file-size limit, with the signal
// it raises ignored) fails, and the earlier file of that name stays whole;
// without the limit the copy is the whole input.
TEST(OutputFile, ACopyCutShortFailsAndKeepsTheEarlierFile) {
  const sv::testkit::TempDir dir("outfile-copy");
  const std::string from = (dir / "big.bin").string(), to = (dir / "out.bin").string();
  // Four times the limit of 50000 bytes set below, so the copy has to break off partway.
  const std::string big(200000, 'x');
  dir.put("big.bin", big);
  dir.put("out.bin", "earlier\n");
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that OutputFile can report.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  std::string why;
  {
    struct rlimit small = was;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    why = sv::testkit::failure_of([&] {
      std::ifstream in(from, std::ios::binary);
      OutputFile f(to);
      f.copy_from(in);
      f.commit();
    });
    // The limit is lifted before any result is checked, because it applies to every file the
    // process writes, including a log of the test run.
    setrlimit(RLIMIT_FSIZE, &was);
  }
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_EQ(dir.get("out.bin"), "earlier\n");
  {
    // A new stream, opened at the start of the input, for the same copy without the limit.
    std::ifstream in(from, std::ios::binary);
    OutputFile f(to);
    f.copy_from(in);
    f.commit();
  }
  EXPECT_EQ(dir.get("out.bin"), big);
}

// An output named as one of the process's own descriptors (/dev/stdout
// under a shell's >> or |) is written through that descriptor: after what
// is already there, the file neither truncated nor replaced, and a pipe
// taken as it is.
TEST(OutputFile, AnOpenDescriptorIsWrittenThroughItself) {
  const sv::testkit::TempDir dir("outfile-fd");
  dir.put("log.txt", "earlier\n");
  const std::string log = (dir / "log.txt").string();
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  // O_APPEND puts each write at the end of the file, as a shell's >> does.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // Both spellings must lead to the same descriptor. The second round also shows that the first
  // OutputFile left it open, since its line could not arrive otherwise.
  for (const std::string& name : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
    EXPECT_EQ(output_target(name).fd, fd) << name;
    OutputFile f(name);
    f.out() << "new\n";
    f.commit();
  }
  ::close(fd);
  EXPECT_EQ(dir.get("log.txt"), "earlier\nnew\nnew\n");
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  // The same inode number means the file was written in place and not swapped for a new one by a
  // rename.
  EXPECT_EQ(after.st_ino, before.st_ino);

  int ends[2];
  // ends[1] is the writing end and ends[0] the reading end. The short line fits in the pipe's
  // buffer, so it can be written before anyone reads.
  ASSERT_EQ(::pipe(ends), 0);
  {
    OutputFile f("/dev/fd/" + std::to_string(ends[1]));
    f.out() << "through the pipe\n";
    f.commit();
  }
  ::close(ends[1]);
  char buf[64] = {};
  const ssize_t n = ::read(ends[0], buf, sizeof buf - 1);
  ::close(ends[0]);
  // read returns -1 on an error, which must not be turned into a huge length; the text is then
  // empty and the comparison fails.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe\n");
  // A descriptor that is not open is no descriptor: the name is left to the
  // file system, which has no such file.
  EXPECT_EQ(output_target("/dev/fd/987654").fd, -1);
}

// An output is written as named: through a link to its target (the link
// stays), straight into a FIFO or a device (never replaced), and a file
// under a temporary name.
TEST(OutputFile, WritesThroughLinksAndIntoDevices) {
  namespace fs = std::filesystem;
  const sv::testkit::TempDir dir("outfile-kinds");
  fs::create_directory(dir / "real");
  dir.put("real/cv.txt", "stale\n");
  // The link's text is relative and so counts from the folder that holds the link, not from the
  // working folder of the test.
  fs::create_symlink("real/cv.txt", dir / "link.txt");
  fs::create_symlink("link.txt", dir / "chain.txt");
  // The target does not exist yet; writing through the link has to create real/new.txt and leave
  // the link alone.
  fs::create_symlink("real/new.txt", dir / "dangling.txt");
  for (const char* name : {"link.txt", "chain.txt", "dangling.txt"}) {
    OutputFile f((dir / name).string());
    f.out() << name << "\n";
    f.commit();
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    EXPECT_EQ(dir.get(name), std::string(name) + "\n");
  }
  // link.txt and chain.txt end at the same file, so what remains is the text of the later one in
  // the loop.
  EXPECT_EQ(dir.get("real/cv.txt"), "chain.txt\n");
  EXPECT_EQ(dir.get("real/new.txt"), "dangling.txt\n");
  EXPECT_EQ(output_target((dir / "chain.txt").string()).path, (dir / "real/cv.txt").string());
  // direct is false for an ordinary file, even one reached through links, and true for /dev/null
  // below, which is written without a temporary file.
  EXPECT_FALSE(output_target((dir / "chain.txt").string()).direct);
  // Two links that point at each other never reach a file, so following them has to stop with an
  // error.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  EXPECT_NE(failure_of([&] { OutputFile f((dir / "loop1").string()); }).find("too many levels"), std::string::npos);

  // A device: written, still a device, and no temporary file beside it.
  EXPECT_TRUE(output_target("/dev/null").direct);
  {
    OutputFile f("/dev/null");
    f.out() << "gone\n";
    f.commit();
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_NO_THROW(check_writable("/dev/null"));

  // A FIFO, read as it is written.
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO for writing normally waits until someone opens it for reading. Without a reader
  // in a second thread the OutputFile below would wait forever.
  std::thread reader([&] {
    std::ifstream in(fifo);
    std::getline(in, got);
  });
  {
    OutputFile f(fifo);
    f.out() << "through the pipe\n";
    f.commit();
  }
  // The join comes before got is looked at; until then the other thread may still be writing to
  // it.
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  // The comparison is with the full list of names, so a temporary file left by any of the writes
  // above would show.
  EXPECT_EQ(left, (std::set<std::string>{"real", "link.txt", "chain.txt", "dangling.txt", "loop1", "loop2", "pipe"}));
}

TEST(SameFile, NamesOfOneFileHoweverSpelled) {
  namespace fs = std::filesystem;
  const sv::testkit::TempDir dir("samefile");
  dir.put("a.txt", "x\n");
  dir.put("b.txt", "x\n");
  // A hard link is a second name for the same file, with no link to follow, so comparing resolved
  // paths would not find it.
  fs::create_hard_link(dir / "a.txt", dir / "hard.txt");
  fs::create_symlink(dir / "a.txt", dir / "soft.txt");
  const std::string a = (dir / "a.txt").string();
  EXPECT_TRUE(same_file(a, (dir / "." / "a.txt").string()));
  EXPECT_TRUE(same_file(a, (dir / "hard.txt").string()));
  EXPECT_TRUE(same_file(a, (dir / "soft.txt").string()));
  // Equal contents do not count: b.txt holds the same text but is a file of its own.
  EXPECT_FALSE(same_file(a, (dir / "b.txt").string()));
  EXPECT_FALSE(same_file(a, (dir / "new.txt").string()));  // not there yet: nothing to lose
  // Two outputs not made yet, one name spelled two ways, or through a link
  // that points at it.
  fs::create_symlink(dir / "later.txt", dir / "dangling.txt");
  const std::string later = (dir / "later.txt").string();
  EXPECT_TRUE(same_file(later, (dir / "." / "later.txt").string()));
  // The folder sub does not exist, so "sub/.." has to cancel out in the text of the path.
  EXPECT_TRUE(same_file(later, (dir / "sub" / ".." / "later.txt").string()));
  EXPECT_TRUE(same_file(later, (dir / "dangling.txt").string()));
  EXPECT_FALSE(same_file(later, (dir / "other.txt").string()));
  // The hard link is a different name, yet writing to it would destroy the input, so it is refused
  // as well.
  EXPECT_NE(failure_of([&] { refuse_overwrite(a, (dir / "hard.txt").string()); }).find("over the input"),
            std::string::npos);
  EXPECT_EQ(failure_of([&] { refuse_overwrite(a, (dir / "b.txt").string()); }), "");
}

// The sandbox on a stand-in program: names stay inside it, the program runs in
// work/ with its arguments, answers and environment, and one not built throws.
TEST(Sandbox, RunsInWorkKeepsNamesInsideAndRefusesAProgramNotBuilt) {
  namespace fs = std::filesystem;
  const testkit::TempDir bin("bin");
  // The script reports what a run hands over: the working folder, the number and text of the
  // arguments, standard input and two variables. It then makes a file beside work/ and ends with a
  // status other than 0.
  bin.put("show",
          "#!/bin/sh\npwd -P\necho \"$#: $*\"\ncat\necho \"[$SHOWN][$VARPLOT_VIEWER]\" >&2\n"
          "echo made > ../out.txt\nexit 3\n");
  // program_path accepts only a file that may be executed, and a newly written one normally may
  // not.
  fs::permissions(bin / "show", fs::perms::owner_all);
  // bin_dir reads the variable at each call, so setting it here is enough for the runs below.
  ASSERT_EQ(::setenv("SEDVARIO_BIN", bin.path().c_str(), 1), 0);

  const testkit::Sandbox box("sandbox-test");
  box.put("t.txt", "x");
  box.put("../atl.dir/in.xyz", "y");
  EXPECT_EQ(box.get("../atl.dir/./in.xyz"), "y");
  EXPECT_EQ(box.path("sub/../t.txt"), box.work() / "t.txt");
  // From work/ one ".." reaches the root of the sandbox and a second one leaves it.
  EXPECT_THROW(box.put("../../elsewhere.txt", "z"), std::invalid_argument);
  EXPECT_THROW(box.get("/etc/hostname"), std::invalid_argument);

  const testkit::Outcome r = box.run("show", {"a", "b c"}, "answer\n", {{"SHOWN", "yes"}});
  EXPECT_EQ(r.status, 3);
  // pwd -P prints the folder with links resolved, so the expected path is made canonical too; the
  // temporary folder may lie behind a link. The count of 2 shows that "b c" arrived as one
  // argument.
  EXPECT_EQ(r.out, fs::canonical(box.work()).string() + "\n2: a b c\nanswer\n");
  // The second pair of brackets is empty because the run turns the viewer off unless the test sets
  // it.
  EXPECT_EQ(r.err, "[yes][]\n");
  // The file made by the script appears, but those that carry standard input, output and error do
  // not.
  EXPECT_EQ(box.files(), (std::set<std::string>{"t.txt", "../atl.dir/in.xyz", "../out.txt"}));

  try {
    box.run("not-built");
    // Reached only if run did not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "ran a program that is not built";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not-built"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(bin.path().string()), std::string::npos) << e.what();
  }
}

TEST(Options, ParseErrorsAreOneLineAndStatusTwo) {
  CLI::App app;
  int bins = 0;
  app.add_option("--bins", bins, "number of bins")->check(CLI::Range(1, 500));
  const ProgramInfo info{"prog", "Usage: prog\n"};
  // argv is an array of char*, which string literals cannot fill, so the arguments are writable
  // arrays. The null after the last one is what a real main receives.
  char a0[] = "prog", a1[] = "--bins", a2[] = "900";
  char* argv[] = {a0, a1, a2, nullptr};
  bool ran = false;
  testing::internal::CaptureStderr();
  const int status = run_program(3, argv, info, app, [&] { ran = true; });
  const std::string err = testing::internal::GetCapturedStderr();
  // 900 lies outside 1 to 500, so parsing fails, the body is never called and the status is 2.
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(ran);
  EXPECT_EQ(err.rfind("prog: ", 0), 0u);
  // One newline in all: the error is a single line, without the help text behind it.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(Options, VersionAnswersWithoutTheRequiredArguments) {
  CLI::App app;
  std::string table;
  app.add_option("TABLE", table, "input")->required();
  const ProgramInfo info{"prog", "Usage: prog TABLE\n"};
  char a0[] = "prog", a1[] = "--version";
  char* argv[] = {a0, a1, nullptr};
  bool ran = false;
  testing::internal::CaptureStdout();
  // TABLE is required and missing, but --version is answered first, with status 0 and without
  // running the body.
  const int status = run_program(2, argv, info, app, [&] { ran = true; });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(out.rfind("prog (sedvario) ", 0), 0u) << out;
}

TEST(Help, ThreadAndProgressLinesFollowTheSummaryAsDeclared) {
  struct Case {
    ProgramInfo info;
    const char* after_summary;
  };
  // The fields left out keep their defaults, so the first case declares neither threads nor a
  // progress line and adds nothing. The third has a thread variable but no threads_work, and its
  // text goes from "threads" straight to the default.
  const Case cases[] = {
      {{.name = "prog", .summary = "Does it.\n"}, ""},
      {{.name = "prog",
        .summary = "Does it.\n",
        .threads_env = "PROG_THREADS",
        .threads_work = "the pair loop",
        .progress_line = true},
       "Environment: PROG_THREADS  threads for the pair loop (default: all cores;\n"
       "        SEDVARIO_THREADS sets every program's); any number gives the same\n"
       "        results.\n"
       "A progress line is shown on standard error when it is a terminal.\n"},
      {{.name = "prog", .summary = "Does it.\n", .threads_env = "A_MUCH_LONGER_PROGRAM_NAME_THREADS"},
       "Environment: A_MUCH_LONGER_PROGRAM_NAME_THREADS  threads (default: all cores;\n"
       "        SEDVARIO_THREADS sets every program's); any number gives the same\n"
       "        results.\n"},
      {{.name = "prog", .summary = "Does it.\n", .progress_line = true},
       "A progress line is shown on standard error when it is a terminal.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(help_text(c.info), std::string("Does it.\n") + c.after_summary);
    // Both forms of run_program answer --help with it; the options follow.
    char a0[] = "prog", a1[] = "--help";
    char* argv[] = {a0, a1, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program(2, argv, c.info, [] {}), 0);
    // The form without a CLI::App has no options to list, so its output is exactly the help text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), help_text(c.info));
    CLI::App app;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_program(2, argv, c.info, app, [] {}), 0);
    const std::string with_options = testing::internal::GetCapturedStdout();
    // With an app the same text has to come first, and the list of options, --version among them,
    // after it.
    EXPECT_EQ(with_options.rfind(help_text(c.info), 0), 0u) << with_options;
    EXPECT_NE(with_options.find("--version"), std::string::npos) << with_options;
  }
}

TEST(Threads, TheProgramsVariableThenTheCommonOneThenEveryCore) {
  const ProgramInfo info{.name = "prog", .summary = "", .threads_env = "SEDVARIO_TEST_PROG_THREADS"};
  const ProgramInfo unthreaded{.name = "prog", .summary = ""};
  struct Case {
    const char* own;     // the program's variable, null: unset
    const char* common;  // SEDVARIO_THREADS, null: unset
    int threads;         // 0: every core
    int unthreaded_threads;
  };
  // The program's own variable wins over the common one, and an empty one counts as unset, so {"",
  // "5"} gives 5. "0012" is read as decimal 12, not as octal. The program that declares no
  // variable ignores the first column: {"7", null} gives it every core.
  const Case cases[] = {
      {"3", "5", 3, 5},    {nullptr, "5", 5, 5},     {"", "5", 5, 5},      {"", "", 0, 0},
      {"0012", "", 12, 0}, {nullptr, nullptr, 0, 0}, {"7", nullptr, 7, 0}, {"4096", "1", 4096, 1},
  };
  const char* saved = std::getenv("SEDVARIO_THREADS");
  // The text is copied because the setenv calls below may invalidate what getenv returned.
  // Afterwards saved only tells whether the variable was set at all.
  const std::string saved_common = saved ? saved : "";
  auto set = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("SEDVARIO_TEST_PROG_THREADS", c.own);
    set("SEDVARIO_THREADS", c.common);
    EXPECT_EQ(thread_count(info), c.threads ? c.threads : all_cores())
        << (c.own ? c.own : "-") << " " << (c.common ? c.common : "-");
    EXPECT_EQ(thread_count(unthreaded), c.unthreaded_threads ? c.unthreaded_threads : all_cores());
  }
  // A count typed wrong in either variable is refused, not read in part.
  struct Slip {
    const char *own, *common, *says;
  };
  // A wrong value does not fall back to the common variable: "0" with "5" is an error, not 5. The
  // last row shows that the common one is checked even when the program's own is valid. A number
  // too long for an int is reported as more than 4096.
  const Slip slips[] = {
      {"4x", "2", "SEDVARIO_TEST_PROG_THREADS: \"4x\" is not a whole number of threads, 1 or more"},
      {"abc", nullptr, "SEDVARIO_TEST_PROG_THREADS: \"abc\" is not a whole number of threads, 1 or more"},
      {"0", "5", "SEDVARIO_TEST_PROG_THREADS: \"0\" is not a whole number of threads, 1 or more"},
      {"-1", nullptr, "SEDVARIO_TEST_PROG_THREADS: \"-1\" is not a whole number of threads, 1 or more"},
      {" 4", nullptr, "SEDVARIO_TEST_PROG_THREADS: \" 4\" is not a whole number of threads, 1 or more"},
      {"99999999999", nullptr, "SEDVARIO_TEST_PROG_THREADS: \"99999999999\" is more than 4096 threads"},
      {"4097", nullptr, "SEDVARIO_TEST_PROG_THREADS: \"4097\" is more than 4096 threads"},
      {"3", "2.5", "SEDVARIO_THREADS: \"2.5\" is not a whole number of threads, 1 or more"},
  };
  for (const Slip& c : slips) {
    set("SEDVARIO_TEST_PROG_THREADS", c.own);
    set("SEDVARIO_THREADS", c.common);
    try {
      (void)thread_count(info);
      // Reached only when a wrong value was accepted without an exception.
      ADD_FAILURE() << c.own << " was taken";
    } catch (const UsageFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.says);
    }
  }
  set("SEDVARIO_TEST_PROG_THREADS", nullptr);
  set("SEDVARIO_THREADS", nullptr);
  // Ranks on one machine share its cores unless a variable says otherwise.
  ::setenv("OMPI_COMM_WORLD_LOCAL_SIZE", "2", 1);
  // Two ranks get half the cores each. On a machine with one core the division gives 0, so the
  // count is held at 1.
  EXPECT_EQ(thread_count(unthreaded), std::max(1, all_cores() / 2));
  ::setenv("OMPI_COMM_WORLD_LOCAL_SIZE", "100000", 1);
  EXPECT_EQ(thread_count(unthreaded), 1);
  set("SEDVARIO_THREADS", "3");
  // A variable that is set counts as given and is not divided among the ranks.
  EXPECT_EQ(thread_count(unthreaded), 3);
  ::unsetenv("OMPI_COMM_WORLD_LOCAL_SIZE");
  ::unsetenv("SEDVARIO_TEST_PROG_THREADS");
  set("SEDVARIO_THREADS", saved ? saved_common.c_str() : nullptr);
  EXPECT_GE(all_cores(), 1);
}

TEST(Options, ValuesAreReadAsTheAnswerLineAndCountedExactly) {
  // Gives the message of the error, or "" when the text is accepted. It uses variables of its own,
  // so a failed read cannot disturb those below.
  auto error_of = [](const std::string& text) -> std::string {
    float yls = 0;
    int32_t nticks = 0;
    try {
      option_values("--y", text, yls, nticks);
    } catch (const CLI::ValidationError& e) {
      return e.what();
    }
    return "";
  };
  float yls = 0;
  int32_t nticks = 0;
  // Blanks, a comma and a tab all separate values, and blanks at either end are ignored.
  option_values("--y", " 2.5,\t4 ", yls, nticks);
  EXPECT_EQ(yls, 2.5f);
  EXPECT_EQ(nticks, 4);
  option_values("--y", "0.1 1", yls, nticks);
  EXPECT_EQ(yls, 0.1f);  // read straight into a float, as an answer is
  struct Case {
    const char* text;
    const char* says;
  };
  // A third value is an error here, unlike the rest of an answer line, which is dropped. For the
  // integer, "4.0" is refused for its form, but 1e300 is called out of range although it is
  // written as a real.
  for (const Case& c : {Case{"2.5", "wants 2 values, not \"2.5\""}, Case{"2.5,4,1", "wants 2 values"},
                        Case{"", "wants 2 values, not \"\""}, Case{"2.5 4.0", "\"4.0\" is not an integer"},
                        Case{"x 4", "\"x\" is not a number"},
                        // Too large is out of range, however it is written.
                        Case{"1e300 4", "\"1e300\" is out of range for a single-precision number"},
                        Case{"2 99999999999", "\"99999999999\" is out of range for an integer"},
                        Case{"2 1e300", "\"1e300\" is out of range for an integer"},
                        Case{"2 -1e10", "\"-1e10\" is out of range for an integer"}}) {
    const std::string e = error_of(c.text);
    // The message has to begin with the option's name, so that the user knows which one to
    // correct.
    EXPECT_EQ(e.rfind("--y: ", 0), 0u) << c.text << ": " << e;
    EXPECT_NE(e.find(c.says), std::string::npos) << c.text << ": " << e;
  }
}
