/*
 * Checks drawgram at three levels: its functions called directly, the whole dialogue run in this
 * process on string streams, and the program itself run in a sandbox, where exit status, output
 * and the PostScript page are examined. In the dialogue tests a script of answers goes in, and the
 * printed text, the pages and a failure message come out. Steps that render a page are skipped
 * where Ghostscript is not installed. The tests find page texts by position, title at 2, x axis
 * end at 3 and y axis end at 5, so a new drawing order in compose_page has to be followed here.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "console/dialogue.h"
#include "console/failure.h"
#include "console/testkit.h"
#include "drawgram/drawgram.h"
#include "drawgram/options.h"

namespace fs = std::filesystem;
using sv::testkit::Sandbox;
using sv::testkit::slurp;
using sv::testkit::spit;
using namespace sv::drawgram;

namespace {

// A fresh sandbox per test, with three small semivariogram files in its
// working folder: a.var ends at lag 35 (largest value 2.5), b.var has more
// entries, ends at lag 50 and peaks at 3.25, c.var ends at lag 90 and peaks at 9.
struct WorkDir {
  // Has to stay above dir, which is initialised from it: members are initialised in the order they
  // are declared.
  Sandbox box{"drawgram"};
  const fs::path& dir = box.work();
  WorkDir() {
    box.put("a.var", "4\n5 1.0 120\n15 2.0 300\n25 2.5 280\n35 2.25 190\n");
    // The commas, the trailing word and the third entry split over two lines ("20", then "2.0 60")
    // are deliberate: the reader has to find six entries here all the same.
    box.put("b.var", "6\n5, 0.5, 40 extra\n15 1.5 50\n20\n 2.0 60\n30 2.5 70\n40 3.25 80\n50 3.0 90\n");
    box.put("c.var", "2\n10 9.0 5\n90 4.0 5\n");
  }
  std::string path(const char* name) const { return box.path(name).string(); }
};

// Runs the dialogue in this process with the given answers; the pages drawn
// are collected and the viewer is switched off.
struct Session {
  std::string out;
  std::vector<Sheet> pages;
  // Text of the Failure that ended the dialogue; empty when it ran to its end, which is why tests
  // compare it with "" first.
  std::string failure;
};
// The script is the entire input, so one question more than expected meets the end of input and
// shows up as a failure. Answers left over at the end are not noticed; tests that care compare the
// printed text or count the questions.
Session converse(const WorkDir& w, const std::string& answers, const Answers& given = {}) {
  ::setenv("VARPLOT_VIEWER", "", 1);
  std::istringstream in(answers);
  std::ostringstream out;
  sv::Dialogue dlg(in, out);
  Session s;
  Options opt;
  opt.given = given;
  // A full path into the sandbox, because the dialogue runs in the test's own process, whose
  // working directory is not the sandbox.
  opt.plot_file = (w.dir / "varplot.ps").string();
  // The sheet is copied, since the reference is only handed over for the length of the call.
  opt.on_page = [&](const Sheet& sh) { s.pages.push_back(sh); };
  try {
    run(dlg, opt);
  } catch (const sv::Failure& e) {
    // Only a Failure counts as an outcome to look at. Any other exception leaves this function and
    // fails the test.
    s.failure = e.what();
  }
  // Taken after the catch, so the questions printed before a failure are kept too.
  s.out = out.str();
  return s;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Printed after each page, even with the viewer switched off, so it is part of every expected
// dialogue that gets as far as a page.
const char* const kPreview =
    "Please wait while plot is generated in ghostscript.\n"
    "Close window after viewing and press <return>\n"
    "to continue (ignore \"broken pipe\" message)\n";

}  // namespace

TEST(DrawgramNumberText, FormatsOfTheAxisEnds) {
  struct Case {
    float v;
    const char* x;
    const char* y;
  };
  // Below 1 the value is rounded to the decimals shown: 0.27 gives 0.3, and 0.25, an exact tie,
  // gives 0.2. The larger values lose their fraction instead: 5.9 gives 5 and 99.99 gives 99. The
  // x field is three characters wide and the y field five, so 1500 overflows only the first.
  const Case cases[] = {
      {0.0005f, "0.00", "0.0005"}, {0.005f, "0.00", "0.005"}, {0.05f, "0.05", "0.05"},    {0.27f, "0.3", "0.3"},
      {0.25f, "0.2", "0.2"},       {2.0f, " 2", " 2"},        {5.9f, " 5", " 5"},         {99.99f, "99", "99"},
      {150.0f, "150", "150"},      {1500.0f, "***", "1500"},  {12345.0f, "***", "12345"}, {123456.0f, "***", "*****"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x_number_text(c.v), c.x) << "xls " << c.v;
    EXPECT_EQ(y_number_text(c.v), c.y) << "yls " << c.v;
  }
  EXPECT_EQ(y_number_text(std::numeric_limits<float>::infinity()), "  Inf");
}

TEST(DrawgramTicks, EqualPartsEndingAtTheAxisEnd) {
  // Four parts of 5 inches are 1.25 each: 1.5 + 1.25 = 2.75 for the first tick and 1.5 + 5 = 6.5
  // for the last. No tick falls on the origin. The positions are exact in binary, so they can be
  // compared for equality.
  EXPECT_EQ(tick_position(1, 4), 2.75f);
  EXPECT_EQ(tick_position(2, 4), 4.0f);
  EXPECT_EQ(tick_position(3, 4), 5.25f);
  EXPECT_EQ(tick_position(4, 4), 6.5f);

  PageSettings s;
  s.yls = 2.0f;
  s.nticks = 4;
  s.ntickl = 0;
  // No files are needed for a frame: the axes, ticks and number texts come from the settings
  // alone.
  const Sheet sh = compose_page({}, {}, s);
  ASSERT_EQ(sh.frame.size(), 2u + 4u);  // two axes, no x ticks, four y ticks
  const double at[] = {2.75, 4.0, 5.25, 6.5};
  for (int i = 0; i < 4; ++i) {
    const Polyline& t = sh.frame[2 + i];
    EXPECT_EQ(t.y[0], at[i]);
    EXPECT_EQ(t.y[1], at[i]);
    EXPECT_EQ(t.x[0], 1.5);
    // Ticks of the y axis start on the axis and run 0.1 inch to the right; the length is computed
    // in float, hence the tolerance.
    EXPECT_NEAR(t.x[1], 1.6, 1e-6);
  }
  EXPECT_EQ(sh.texts[5].text, " 2");
}

TEST(DrawgramLimits, SuggestionsFromTheData) {
  WorkDir w;
  const Variogram a = read_variogram(w.path("a.var")), b = read_variogram(w.path("b.var")),
                  c = read_variogram(w.path("c.var"));
  ASSERT_EQ(b.nlag(), 6);  // extra values and a pair split over two lines
  EXPECT_EQ(b.xlag[2], 20.0f);
  EXPECT_EQ(b.rcor[2], 2.0f);
  EXPECT_EQ(suggested_xls({a}), 35.0f);
  EXPECT_EQ(suggested_xls({a, b}), 50.0f);
  // With b first and a second the limit is the larger of 50 and 35; c ends at 90 and would win if
  // it took part.
  EXPECT_EQ(suggested_xls({b, a, c}), 50.0f);  // file 3 never counts
  EXPECT_EQ(suggested_yls({a}), 2.5f);
  EXPECT_EQ(suggested_yls({a, b}), 3.25f);    // a later entry of file 2
  EXPECT_EQ(suggested_yls({a, b, c}), 9.0f);  // every file counts here
  // An entry list of length zero has no first value to start from, and the result must still be a
  // number.
  EXPECT_EQ(suggested_yls({Variogram{}}), 0.0f);
}

TEST(DrawgramLimits, FileErrorsNameFileAndLine) {
  WorkDir w;
  // The count promises three entries and the file holds two, so reading has to stop at the end of
  // the file with its name in the message.
  spit(w.dir / "short.var", "3\n1 2\n3 4\n");
  spit(w.dir / "bad.var", "2\n1 2\n3 x\n");
  auto failure = [](const std::string& p) -> std::string {
    try {
      read_variogram(p);
    } catch (const sv::Failure& e) {
      return e.what();
    }
    // Reached when nothing was thrown. The empty text contains none of the expected words, so a
    // missing failure makes the checks below fail.
    return "";
  };
  EXPECT_NE(failure(w.path("short.var")).find("short.var"), std::string::npos);
  EXPECT_NE(failure(w.path("bad.var")).find("line 3"), std::string::npos);
  EXPECT_NE(failure(w.path("none.var")).find("cannot open"), std::string::npos);
}

TEST(DrawgramModelLine, VonKarmanOnARegularGrid) {
  // For nu = 0.5 the von Karman shape is exactly exp(-r).
  const Model m{0.25f, 2.0f, 0.1f, 0.5f};
  std::vector<double> mx, my;
  const float xintm = 0.05f, scalel = 0.1f, scaleh = 2.0f;
  model_line(m, xintm, scalel, scaleh, mx, my);
  ASSERT_EQ(mx.size(), 1000u);
  EXPECT_EQ(mx[0], 1.5);
  // At zero lag the model is its offset alone: 0.25 * 2 + 1.5 puts the line's start at 2 inches.
  EXPECT_EQ(my[0], 0.25 * 2.0 + 1.5);
  // Worked for i = 10: the lag is 0.5 and r is 0.05, so the value is 0.25 + 2 * 0.0488 = 0.3475
  // and the point lies 2.195 inches up. The wider tolerance on y leaves room for the float
  // evaluation of the von Karman function.
  for (int i : {1, 10, 200, 999}) {
    const double lag = xintm * i;
    const double value = 0.25 + 2.0 * (1.0 - std::exp(-lag * 0.1));
    EXPECT_NEAR(mx[i], lag * scalel + 1.5, 1e-6) << i;
    EXPECT_NEAR(my[i], value * scaleh + 1.5, 2e-3) << i;
  }
  // k0 = 0: every point is the offset, and mbsl is never asked.
  model_line(Model{0.5f, 1.0f, 0.0f, 0.5f}, xintm, scalel, scaleh, mx, my);
  for (double y : my) EXPECT_EQ(y, 0.5 * 2.0 + 1.5);
}

TEST(DrawgramModelLine, OrderOutsideTheRangeStillGivesALine) {
  // mbsl refuses the order with its message and returns 0: the line is
  // offset + h2 at every lag but the first.
  std::vector<double> mx, my;
  // The message goes to the standard output of the process and not through a Dialogue, so it has
  // to be captured here.
  testing::internal::CaptureStdout();
  model_line(Model{0.5f, 1.0f, 1.0f, 1.5f}, 0.1f, 1.0f, 1.0f, mx, my);
  const std::string said = testing::internal::GetCapturedStdout();
  // One message for each lag except the first, which is zero and takes the offset without a call:
  // 1000 - 1 = 999.
  EXPECT_EQ(count(said, "I am not authorized to attempt that\n"), 999u);
  EXPECT_EQ(my[0], 2.0);
  // A Bessel value of 0 leaves offset plus variance, 0.5 + 1, and the page margin of 1.5 brings it
  // to 3.
  EXPECT_EQ(my[1], 3.0);
  EXPECT_EQ(my[999], 3.0);
}

TEST(DrawgramPieces, OnlyWhatThePageCanHold) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Inside the square: one piece, unchanged.
  auto whole = drawable_pieces({{1, 2, 3}, {1.5, 2.5, 3.5}, true});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].x, (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(whole[0].red);
  // A point that is not a number breaks the line; lone points vanish.
  auto gap = drawable_pieces({{1, 2, nan, 4, 5, inf, 7}, {1, 1, 1, 1, 1, 1, 1}, false});
  // The NaN and the infinity leave the runs 1-2, 4-5 and 7; the last is a single point and draws
  // nothing.
  ASSERT_EQ(gap.size(), 2u);
  EXPECT_EQ(gap[0].x, (std::vector<double>{1, 2}));
  EXPECT_EQ(gap[1].x, (std::vector<double>{4, 5}));
  // A far point is cut at the square's edge on the segment's own line.
  auto far = drawable_pieces({{0, 0, 1}, {0, 1e30, 0}, false});
  // The middle point is far outside, so the line falls into two pieces: up along x = 0 until y =
  // 1000, then back in at y = 1000 on the way to (1, 0). On that second segment x has already come
  // to 1 within rounding, as 1000 is tiny against 1e30.
  ASSERT_EQ(far.size(), 2u);
  EXPECT_EQ(far[0].x, (std::vector<double>{0, 0}));
  EXPECT_NEAR(far[0].y[1], reach, 1e-9);
  EXPECT_NEAR(far[1].x[0], 1.0, 1e-12);
  EXPECT_NEAR(far[1].y[0], reach, 1e-9);
  EXPECT_EQ(far[1].x[1], 1.0);
  // Entirely outside: nothing.
  EXPECT_TRUE(drawable_pieces({{5000, 6000}, {0, 0}, false}).empty());
}

TEST(DrawgramDialogue, OneFileNeverAsksToRescale) {
  WorkDir w;
  // The answers run in the order of the questions: count, file, title, y axis, x axis, then no
  // models and no new scaling. "3, 3" also shows that a comma followed by a blank separates
  // values.
  const Session s = converse(w, "1\n" + w.path("a.var") + "\nCores of the shelf\n3, 3\n40 4\nn\nn\n");
  EXPECT_EQ(s.failure, "");
  EXPECT_EQ(s.out, std::string("input number of files?\n"
                               "input file name 1\n"
                               "intput title\n"
                               "suggested yls: 2.5\n"
                               "input yls, nticks\n"
                               "suggested xls: 35\n"
                               "input xls, ntickl:\n") +
                       kPreview +
                       "would you like to overlay von Karman model?\n"
                       "try new scaling parameter?\n");
  ASSERT_EQ(s.pages.size(), 1u);
  const Sheet& p = s.pages[0];
  EXPECT_EQ(p.texts[2].text, "Cores of the shelf");
  EXPECT_TRUE(p.texts[2].user);
  EXPECT_EQ(p.texts[3].text, "40");
  // A number below 10 keeps the leading blank of its field, so the text is " 3" while the x end is
  // "40".
  EXPECT_EQ(p.texts[5].text, " 3");
  ASSERT_EQ(p.data.size(), 1u);
  EXPECT_FALSE(p.data[0].red);
  // The scale is 5 / 40 = 0.125 inch per lag unit, so the last lag of 35 falls at 1.5 + 4.375 =
  // 5.875 inches.
  EXPECT_EQ(p.data[0].x.back(), 1.5 + 35 * (5.0f / 40.0f));
  EXPECT_TRUE(p.models.empty());
  EXPECT_TRUE(fs::exists(w.dir / "varplot.ps"));
}

TEST(DrawgramDialogue, FilesAsOtherToolsWriteThemDrawTheSame) {
  // a.var with pair counts past 2^31 (lagbin's long lags of a large table),
  // and again as a Windows editor saves it.
  WorkDir w;
  // The first count exceeds a signed 32-bit integer, the second is the largest signed 64-bit one,
  // and the third is 2^32. They test that an entry's tail is passed over and not converted into a
  // narrow type.
  spit(w.dir / "big.var", "4\n5 1.0 3000000000\n15 2.0 9223372036854775807\n25 2.5 4294967296\n35 2.25 190\n");
  // The byte order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows: written together, the 4 would become part of the last escape.
  spit(w.dir / "bom.var",
       "\xEF\xBB\xBF"
       "4\r\n5 1.0 120\r\n15 2.0 300\r\n25 2.5 280\r\n35 2.25 190\r\n");
  auto answers = [&](const char* file) { return "1\n" + w.path(file) + "\nT\n3 3\n40 4\nn\nn\n"; };
  const Session plain = converse(w, answers("a.var"));
  // Checked before the loop, since comparing against a dialogue that had itself failed would prove
  // nothing.
  ASSERT_EQ(plain.failure, "");
  for (const char* file : {"big.var", "bom.var"}) {
    const Session s = converse(w, answers(file));
    ASSERT_EQ(s.failure, "") << file;
    // The questions do not repeat the file names, so the printed text must agree to the last
    // character.
    EXPECT_EQ(s.out, plain.out) << file;
    ASSERT_EQ(s.pages.size(), 1u) << file;
    EXPECT_EQ(s.pages[0].data[0].x, plain.pages[0].data[0].x) << file;
    EXPECT_EQ(s.pages[0].data[0].y, plain.pages[0].data[0].y) << file;
  }
}

TEST(DrawgramDialogue, RescalingStretchesTheSecondFileOnTheNextPageOnly) {
  WorkDir w;
  // After each page the dialogue asks about rescaling, then about models, and a yes to either
  // leads to a new page. New scaling is asked only after two refusals, which is why the script
  // ends with three times n.
  const std::string answers = "2\n" + w.path("a.var") + "\n" + w.path("b.var") +
                              "\nPair\n4 4\n50 5\n"
                              "y\n2\nn\n"                           // page 2: stretched, no models
                              "n\ny\n0 1 0.1 0.5\n0.1 2 0.2 0.3\n"  // page 3: models, unstretched
                              "y\n0.5\nn\n"                         // page 4: rescaled, no models
                              "n\nn\nn\n";
  const Session s = converse(w, answers);
  EXPECT_EQ(s.failure, "");
  ASSERT_EQ(s.pages.size(), 4u);
  EXPECT_EQ(count(s.out, "would you like to rescale second variogram?\n"), 4u);
  EXPECT_NE(s.out.find("input model 2 params offset, h2, k0, nu:\n"), std::string::npos);

  const float scalel = 5.0f / 50.0f;
  auto last_x = [](const Sheet& p, int f) { return p.data[f].x.back(); };
  // At 0.1 inch per unit the last lag of 50 falls at 6.5 inches on page 1. Doubled it falls at
  // 11.5, past the end of the axis, and halved at 4.
  EXPECT_EQ(last_x(s.pages[0], 1), 1.5f + 50.0f * scalel);
  EXPECT_EQ(last_x(s.pages[1], 1), 1.5f + 50.0f * scalel * 2.0f);
  EXPECT_EQ(last_x(s.pages[1], 0), last_x(s.pages[0], 0));  // file 1 never stretches
  // Page 3 is back at the unstretched position although page 2 used a factor of 2: the factor
  // holds for one page and is not carried along.
  EXPECT_EQ(last_x(s.pages[2], 1), last_x(s.pages[0], 1));
  EXPECT_EQ(last_x(s.pages[3], 1), 1.5f + 50.0f * scalel * 0.5f);
  EXPECT_TRUE(s.pages[1].data[1].red);

  EXPECT_TRUE(s.pages[0].models.empty());
  EXPECT_TRUE(s.pages[1].models.empty());
  ASSERT_EQ(s.pages[2].models.size(), 2u);
  EXPECT_TRUE(s.pages[3].models.empty());  // models entered earlier are not redrawn
  // The model lines run to 0.999 of the suggested x limit (50), not stretched.
  const Polyline& m2 = s.pages[2].models[1];
  // A line has 1000 points starting at 0, so the last one is 999 steps of 50 / 1000 along: lag
  // 49.95, at 6.495 inches.
  EXPECT_NEAR(m2.x.back(), 0.999 * 50 * scalel + 1.5, 1e-5);
  // The second model's offset of 0.1 at 5 / 4 = 1.25 inches per unit gives 1.625 inches.
  EXPECT_NEAR(m2.y.front(), 0.1 * (5.0 / 4.0) + 1.5, 1e-6);
}

TEST(DrawgramDialogue, ThreeFilesOnlyFirstTwoSuggestTheXLimit) {
  WorkDir w;
  const Session s = converse(
      w, "3\n" + w.path("a.var") + "\n" + w.path("b.var") + "\n" + w.path("c.var") + "\nThree\n10 5\n100 10\nn\nn\n");
  EXPECT_EQ(s.failure, "");
  EXPECT_NE(s.out.find("suggested yls: 9\n"), std::string::npos);
  // File 3 reaches lag 90, but the suggestion stays at the 50 of file 2, while the y suggestion
  // above is the 9 that only file 3 contains.
  EXPECT_NE(s.out.find("suggested xls: 50\n"), std::string::npos);
  // The rescale question belongs to a page of two files; with three it must not appear, just as
  // with one.
  EXPECT_EQ(s.out.find("rescale"), std::string::npos);
  ASSERT_EQ(s.pages.size(), 1u);
  ASSERT_EQ(s.pages[0].data.size(), 3u);
  EXPECT_FALSE(s.pages[0].data[0].red);
  EXPECT_TRUE(s.pages[0].data[1].red);
  EXPECT_TRUE(s.pages[0].data[2].red);
  // Two axes, ten y ticks and five x ticks.
  EXPECT_EQ(s.pages[0].frame.size(), 2u + 10u + 5u);
  EXPECT_EQ(s.pages[0].texts[3].text, "100");
  EXPECT_EQ(s.pages[0].texts[5].text, "10");
}

TEST(DrawgramDialogue, NewScalingAsksAgainWithoutTheYSuggestion) {
  WorkDir w;
  const Session s = converse(w, "1\n" + w.path("a.var") + "\nT\n3 3\n40 4\nn\ny\n0.005 5\n0.27 3\nn\nY\n");
  EXPECT_EQ(s.failure, "");
  // The y suggestion is printed for the first round only; the x suggestion comes back with each
  // new scaling.
  EXPECT_EQ(count(s.out, "suggested yls:"), 1u);
  EXPECT_EQ(count(s.out, "suggested xls: 35\n"), 2u);
  EXPECT_EQ(count(s.out, "input yls, nticks\n"), 2u);
  ASSERT_EQ(s.pages.size(), 2u);
  // These are the new limits, 0.27 and 0.005: x is rounded to one decimal, while y keeps three.
  EXPECT_EQ(s.pages[1].texts[3].text, "0.3");
  EXPECT_EQ(s.pages[1].texts[5].text, "0.005");
  EXPECT_TRUE(s.out.ends_with("try new scaling parameter?\n"));  // "Y" is no
}

TEST(DrawgramDialogue, RefusedCountsAndLimitsAreAskedAgain) {
  WorkDir w;
  // The title keeps its first 80 characters, without trailing blanks.
  const std::string title = std::string(78, 't') + "   beyond";
  const Session s = converse(w, "0\n6\n1\n" + w.path("a.var") + "\n" + title + "\n0 3\n-1 3\n3 3\n0 4\n40 4\nn\nn\n");
  EXPECT_EQ(s.failure, "");
  // Answers 0 and 6 are refused and 1 is accepted, so the question appears three times with two
  // refusals. The y and x limits below follow the same count.
  EXPECT_EQ(count(s.out, "input number of files?\n"), 3u);
  EXPECT_EQ(count(s.out, "the number of files must be 1 to 5"), 2u);
  EXPECT_EQ(count(s.out, "input yls, nticks\n"), 3u);
  EXPECT_EQ(count(s.out, "yls must be greater than 0"), 2u);
  EXPECT_EQ(count(s.out, "input xls, ntickl:\n"), 2u);
  EXPECT_EQ(count(s.out, "xls must be greater than 0"), 1u);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].texts[2].text, std::string(78, 't'));
}

TEST(DrawgramDialogue, TickCountsBeyondWhatTheAxisShowsAreAskedAgain) {
  WorkDir w;
  // A count in the billions once went on to build that many ticks.
  const Session s =
      converse(w, "1\n" + w.path("a.var") + "\nT\n3 2000000000\n3 301\n3 300\n" + "40 2147483647\n40 -5\nn\nn\n");
  EXPECT_EQ(s.failure, "");
  EXPECT_EQ(count(s.out, "nticks must be 300 or fewer, not 2000000000\n"), 1u);
  EXPECT_EQ(count(s.out, "nticks must be 300 or fewer, not 301\n"), 1u);
  EXPECT_EQ(count(s.out, "ntickl must be 300 or fewer, not 2147483647\n"), 1u);
  ASSERT_EQ(s.pages.size(), 1u);
  // Two axes, 300 y ticks, and none for a negative count.
  EXPECT_EQ(s.pages[0].frame.size(), 2u + 300u);
}

TEST(DrawgramDialogue, EndOfInputMidwayIsAFailure) {
  WorkDir w;
  // The script stops after the y axis, so the question for the x axis is the one that finds no
  // input, before a page has been drawn.
  const Session s = converse(w, "2\n" + w.path("a.var") + "\n" + w.path("b.var") + "\nT\n3 3\n");
  EXPECT_NE(s.failure.find("standard input"), std::string::npos);
  EXPECT_NE(s.failure.find("end of input"), std::string::npos);
  EXPECT_TRUE(s.pages.empty());
}

// --- the program itself -----------------------------------------------------

namespace {

using sv::testkit::Outcome;

// The shell's own lookup is used, with its output discarded; status 0 means that gs is on the
// path.
bool have_gs() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

// Renders a page with Ghostscript; returns its status and what it printed.
Outcome render(const WorkDir& w, const char* device, const char* output) {
  // Both output streams go to gs.txt, so an empty text in the result means Ghostscript had nothing
  // to complain about. The command first changes into the sandbox, which is why the file names in
  // it can be relative.
  const std::string cmd = "cd '" + w.dir.string() + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                          " -sOutputFile=" + output + " varplot.ps >gs.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  Outcome o;
  // A process ended by a signal has no exit status; -1 stands for that and differs from every real
  // one.
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = slurp(w.dir / "gs.txt");
  return o;
}

}  // namespace

TEST(DrawgramProgram, ModelPageWithViewerAndRendering) {
  WorkDir w;
  // The viewer keeps a copy of every page it is shown.
  const Outcome r = w.box.run("drawgram", {},
                              "2\na.var\nb.var\nShelf cores\n4 4\n50 5\n"
                              "n\ny\n0 1 0.1 0.5\n0.1 2 0.2 0.3\nn\nn\nn\n",
                              {{"VARPLOT_VIEWER", "n=$(ls page*.ps 2>/dev/null | wc -l); cp varplot.ps page$n.ps"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(count(r.out, kPreview), 2u);
  EXPECT_TRUE(fs::exists(w.dir / "page0.ps"));
  EXPECT_TRUE(fs::exists(w.dir / "page1.ps"));
  EXPECT_FALSE(fs::exists(w.dir / "page2.ps"));
  // Each page replaces the one before, so the plot file left at the end equals the last copy.
  EXPECT_EQ(slurp(w.dir / "page1.ps"), slurp(w.dir / "varplot.ps"));
  // Only the model page is dashed.
  EXPECT_EQ(slurp(w.dir / "page0.ps").find("[80 80] 0 B"), std::string::npos);
  EXPECT_NE(slurp(w.dir / "page1.ps").find("[80 80] 0 B"), std::string::npos);

  // Placed after the checks that need no Ghostscript, so those have been made even where the rest
  // is skipped.
  if (!have_gs()) GTEST_SKIP() << "Ghostscript is not installed";
  const Outcome g = render(w, "png16m", "page.png");
  EXPECT_EQ(g.status, 0) << g.out;
  EXPECT_EQ(g.out, "");
  EXPECT_GT(fs::file_size(w.dir / "page.png"), 1000u);
}

TEST(DrawgramProgram, TypedTitleIsDrawnAsTyped) {
  if (!have_gs()) GTEST_SKIP() << "Ghostscript is not installed";
  WorkDir w;
  // Unescaped, any of these would end the string, comment out the rest of the
  // line, start a library text code, or run "1 0 div".
  const std::string title = R"(a(b) \c\ 100% @+x@@ @% ) 1 0 div ( %!)";
  const Outcome r = w.box.run("drawgram", {}, "1\na.var\n" + title + "\n3 3\n40 4\nn\nn\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The txtwrite device gives back the text of the page, so the title can be compared as
  // characters instead of pixels.
  const Outcome g = render(w, "txtwrite", "page.txt");
  EXPECT_EQ(g.status, 0) << g.out;
  EXPECT_EQ(g.out, "");
  EXPECT_NE(slurp(w.dir / "page.txt").find(title), std::string::npos) << slurp(w.dir / "page.txt");
}

TEST(DrawgramProgram, EndOfInputEndsWithOneErrorLine) {
  WorkDir w;
  const Outcome r = w.box.run("drawgram", {}, "1\na.var\nT\n3 3\n");
  // Failures during the run end with status 1; refused options, tested further down, end with 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("drawgram: standard input")) << r.err;
  EXPECT_NE(r.err.find("end of input"), std::string::npos);
  EXPECT_EQ(count(r.err, "\n"), 1u);
  // The question left without an answer is the last thing on standard output; the error goes to
  // standard error alone.
  EXPECT_TRUE(r.out.ends_with("input xls, ntickl:\n"));
}

TEST(DrawgramProgram, MissingFileAndHelp) {
  WorkDir w;
  // The script ends right after the file name. An error naming the file shows that it is read as
  // soon as it is named, before the title is asked for.
  const Outcome r = w.box.run("drawgram", {}, "1\nnope.var\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("drawgram: ")) << r.err;
  EXPECT_NE(r.err.find("nope.var"), std::string::npos);

  const Outcome h = w.box.run("drawgram", {"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("VARPLOT_VIEWER"), std::string::npos);
  EXPECT_NE(h.out.find("varplot.ps"), std::string::npos);
}

// --- options ------------------------------------------------------------------

TEST(DrawgramOptions, AnOptionAnswersItsQuestionWhichIsThenNotAsked) {
  WorkDir w;
  const std::string a = w.path("a.var"), b = w.path("b.var");
  const std::string ask_y = "input yls, nticks\n", ask_x = "input xls, ntickl:\n";
  const std::string sug_y = "suggested yls: 3.25\n", sug_x = "suggested xls: 50\n";
  // The two questions that follow a page of two files. They also come after a first page drawn
  // from options, unless the files and both axes were all given.
  const std::string after =
      "would you like to rescale second variogram?\nwould you like to overlay von Karman model?\n";
  struct Case {
    const char* what;
    Answers given;
    std::string answers, out;
    size_t pages;
    bool models;        // drawn on the first page
    const char* title;  // drawn
  };
  // Suggestions are printed even when an option has already answered the question. An option
  // answers only the first round: in the fourth case the y axis given beforehand is used for page
  // 1, and after "y" to new scaling its question is asked, this time without a suggestion.
  const Case cases[] = {
      {"files, axes and models: one page",
       {{a, b}, "T", Limits{4, 4}, Limits{50, 5}, {{0, 1, 0.1f, 0.5f}, {0.1f, 2, 0.2f, 0.3f}}},
       "",
       sug_y + sug_x + kPreview,
       1,
       true,
       "T"},
      {"files and axes without a title: no title asked",
       {{a, b}, {}, Limits{4, 4}, Limits{50, 5}, {}},
       "",
       sug_y + sug_x + kPreview,
       1,
       false,
       ""},
      {"files only",
       {{a, b}, {}, {}, {}, {}},
       "T\n4 4\n50 5\nn\nn\nn\n",
       "intput title\n" + sug_y + ask_y + sug_x + ask_x + kPreview + after + "try new scaling parameter?\n",
       1,
       false,
       "T"},
      {"the y axis only, asked again on new scaling",
       {{}, "T", Limits{4, 4}, {}, {}},
       "2\n" + a + "\n" + b + "\n50 5\nn\nn\ny\n3 3\n40 4\nn\nn\nn\n",
       "input number of files?\ninput file name 1\ninput file name 2\n" + sug_y + sug_x + ask_x + kPreview + after +
           "try new scaling parameter?\n" + ask_y + sug_x + ask_x + kPreview + after + "try new scaling parameter?\n",
       2,
       false,
       "T"},
      {"models on the first page, the questions after it as ever",
       {{a, b}, "T", {}, Limits{50, 5}, {{0, 1, 0.1f, 0.5f}, {0.1f, 2, 0.2f, 0.3f}}},
       "4 4\nn\nn\nn\n",
       sug_y + ask_y + sug_x + kPreview + after + "try new scaling parameter?\n",
       1,
       true,
       "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Session s = converse(w, c.answers, c.given);
    EXPECT_EQ(s.failure, "");
    EXPECT_EQ(s.out, c.out);
    ASSERT_EQ(s.pages.size(), c.pages);
    // Models given beforehand show on the first page, one line for each of the two files.
    EXPECT_EQ(s.pages[0].models.size(), c.models ? 2u : 0u);
    EXPECT_EQ(s.pages[0].texts[2].text, c.title);
  }
  // Built directly and not parsed, so the checks of declare_options are passed by and the mismatch
  // has to be refused by the run itself.
  Answers one_model{{a, b}, {}, Limits{4, 4}, Limits{50, 5}, {{0, 1, 0.1f, 0.5f}}};
  EXPECT_EQ(converse(w, "", one_model).failure, "--model is given once per file: 1 for 2 files");
}

// A page without its creation time, the one line that differs between runs.
std::string undated(const std::string& page) {
  // The cut runs from the marker up to the line's newline, which stays. A page without the marker
  // comes back unchanged, which is why the caller also checks that the marker is there.
  const size_t at = page.find("%%CreationDate: ");
  return at == std::string::npos ? page : page.substr(0, at) + page.substr(page.find('\n', at));
}

TEST(DrawgramOptions, SamePageAsTheAnswers) {
  WorkDir w;
  struct Case {
    std::string answers;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"2\na.var\nb.var\nShelf cores\n4 4\n50 5\nn\ny\n0 1 0.1 0.5\n0.1 2 0.2 0.3\nn\nn\nn\n",
       {"a.var", "b.var", "--title", "Shelf cores", "--y", "4,4", "--x", "50 5", "--model", "0,1,0.1,0.5", "--model",
        "0.1 2 0.2 0.3"}},
      {"1\na.var\nT\n3 3\n40 4\nn\nn\n", {"--y=3,3", "--x", "40,4", "a.var", "--title", "T"}},
  };
  for (const Case& c : cases) {
    const Outcome dialogue = w.box.run("drawgram", {}, c.answers);
    ASSERT_EQ(dialogue.status, 0) << dialogue.err;
    const std::string page = slurp(w.dir / "varplot.ps");
    // Without this, a second run that wrote nothing would be compared with the first run's page
    // and pass.
    fs::remove(w.dir / "varplot.ps");
    const Outcome options = w.box.run("drawgram", c.args);
    ASSERT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.err, "");
    // All the questions of this dialogue that read a value contain "input", so its absence shows
    // that none was asked.
    EXPECT_EQ(options.out.find("input"), std::string::npos) << options.out;
    EXPECT_EQ(undated(slurp(w.dir / "varplot.ps")), undated(page));
    EXPECT_NE(page.find("%%CreationDate: "), std::string::npos);
  }
}

TEST(DrawgramOptions, RefusedValuesEndTheRunAtOnce) {
  WorkDir w;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"1", "2", "3", "4", "5", "6"}, "drawgram: FILE: the number of files must be 1 to 5, not 6"},
      {{"a.var", "--y", "0,4"}, "drawgram: --y: yls must be greater than 0, not 0"},
      {{"a.var", "--y", "4,301"}, "drawgram: --y: nticks must be 300 or fewer, not 301"},
      {{"a.var", "--x", "-1,4"}, "drawgram: --x: xls must be greater than 0, not -1"},
      {{"a.var", "--x", "10"}, "drawgram: --x: wants 2 values, not \"10\""},
      {{"a.var", "--model", "0,1,0.1,1"}, "drawgram: --model: \"0,1,0.1,1\": nu must lie inside (0, 1)"},
      {{"a.var", "--model", "0,1,0.1,0"}, "drawgram: --model: \"0,1,0.1,0\": nu must lie inside (0, 1)"},
      {{"a.var", "--model", "0.1,-1,0.1,0.5"}, "drawgram: --model: \"0.1,-1,0.1,0.5\": H2 must be positive"},
      {{"a.var", "--model", "-0.1,1,0.1,0.5"}, "drawgram: --model: \"-0.1,1,0.1,0.5\": N2 must not be negative"},
      {{"a.var", "--model", "0,1,0,0.5"}, "drawgram: --model: \"0,1,0,0.5\": Ko must be positive"},
      {{"a.var", "--model", "0,1,0.1"}, "drawgram: --model: wants 4 values"},
  };
  for (const Case& c : cases) {
    // Answers are supplied although none should be read: a run that did not stop at the option
    // would have input to go on with, and would give itself away through its output or the plot
    // file.
    const Outcome r = w.box.run("drawgram", c.args, "1\na.var\nT\n3 3\n40 4\nn\nn\n");
    EXPECT_EQ(r.status, 2) << c.err;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix and leaves the end of the message open.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(w.dir / "varplot.ps"));
  }
  // Models and files on the command line that do not pair up are a slip of
  // the command line too.
  const Outcome r = w.box.run("drawgram", {"a.var", "b.var", "--y", "4,4", "--x", "50,5", "--model", "0,1,0.1,0.5"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "drawgram: --model: wants one model per file, not 1 for 2 files (try --help)\n");
}

TEST(DrawgramProgram, NeverDrawsOverAFileItReads) {
  WorkDir w;
  const std::string page = "4\n5 1.0 120\n15 2.0 300\n25 2.5 280\n35 2.25 190\n";  // a file by the plot's name
  // The contents are a valid semivariogram, so the run cannot be stopped by a reading error
  // instead of the refusal being tested.
  spit(w.dir / "varplot.ps", page);
  // A hard link is the same file under an unrelated name, so comparing paths as text would not
  // recognise it.
  fs::create_hard_link(w.dir / "varplot.ps", w.dir / "hard.var");
  struct Case {
    std::string answers;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {"varplot.ps", "--y", "3,3", "--x", "40,4"}},
      {"", {"a.var", "./varplot.ps", "--y", "3,3", "--x", "40,4"}},
      {"T\n3 3\n40 4\nn\nn\n", {"hard.var"}},
      {"2\na.var\nhard.var\nT\n3 3\n40 4\nn\nn\nn\n", {}},
  };
  for (const Case& c : cases) {
    const Outcome r = w.box.run("drawgram", c.args, c.answers);
    EXPECT_EQ(r.status, 1) << c.answers;
    EXPECT_NE(r.err.find("will not write \"varplot.ps\" over the input"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    // The refusal has to come before the limits are suggested, and so before anything could be
    // written.
    EXPECT_EQ(r.out.find("suggested"), std::string::npos) << r.out;
    // The input must still hold its original text after each attempt; the cases share this one
    // file, so damage would also spoil the next case.
    EXPECT_EQ(slurp(w.dir / "varplot.ps"), page);
  }
}

TEST(DrawgramDirections, EachFilesLineAtItsDirection) {
  // A six-value model stretches Ko by the direction's factor: unchanged along
  // the major axis, 1/ratio across it, unchanged everywhere at a ratio of 1.
  Answers a;
  a.models = {{0.1f, 1.0f, 0.05f, 0.4f}};
  a.axes = {{30.0f, 0.5f}};
  // The three directions lie 0, 90 and 45 degrees from the major axis at 30.
  a.directions = {30, 120, 75};
  const std::vector<Model> lines = first_page_models(a, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].ko, 0.05f);
  // Across the major axis the factor is 1 / 0.5 = 2, which takes Ko from 0.05 to 0.1.
  EXPECT_FLOAT_EQ(lines[1].ko, 0.1f);
  // At 45 degrees the squared cosine and sine are both 0.5, and the minor axis is weighted by 2
  // squared: the square root of 2.5 is about 1.58, giving a Ko of about 0.079.
  EXPECT_FLOAT_EQ(lines[2].ko, 0.05f * std::sqrt(0.5f + 0.5f * 4.0f));
  for (const Model& m : lines) EXPECT_EQ(m.n2, 0.1f);
  a.axes = {{30.0f, 1.0f}};
  // Exact equality is intended: with a ratio of 1, Ko has to come through without even a rounding
  // change.
  for (const Model& m : first_page_models(a, 3)) EXPECT_EQ(m.ko, 0.05f);
  // Files answered in the dialogue that do not match the directions.
  a.directions = {0, 45};
  // Two directions cannot be matched to three files, and calling the function directly shows that
  // it makes this check itself.
  EXPECT_THROW(first_page_models(a, 3), sv::Failure);

  // On the command line: a ratio of 1 draws the page of the four values.
  WorkDir w;
  const std::vector<std::string> page{"a.var", "b.var", "--y", "4,4", "--x", "50,5"};
  // Runs the program with the shared files and axes plus the extra options and returns its page
  // without the date. Each run overwrites the plot file, so the text is read out before the next
  // one.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = page;
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = w.box.run("drawgram", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return undated(slurp(w.dir / "varplot.ps"));
  };
  const std::string four = with({"--model", "0,1,0.1,0.5", "--model", "0,1,0.1,0.5"});
  EXPECT_EQ(with({"--directions", "0,90", "--model", "0,1,0.1,0.5,40,1"}), four);
  // File 2 lies across the major axis, where a ratio of 0.5 doubles Ko, so its line must differ
  // from the four-value page.
  EXPECT_NE(with({"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5"}), four);
  // One model for all files and the same model repeated for each file must draw the same page.
  EXPECT_EQ(with({"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5", "--model", "0,1,0.1,0.5,0,0.5"}),
            with({"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5"}));
  // Directions and angles beyond half a turn are folded into it, and said so.
  EXPECT_EQ(with({"--directions", "180,-90", "--model", "0,1,0.1,0.5,180,0.5"}),
            with({"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5"}));
  std::vector<std::string> folded = page;
  folded.insert(folded.end(), {"--directions", "180,-90", "--model", "0,1,0.1,0.5,180,0.5"});
  EXPECT_EQ(w.box.run("drawgram", folded).err,
            "drawgram: --model: angle 180 taken as 0\n"
            "drawgram: --directions: 180 taken as 0\ndrawgram: --directions: -90 taken as 90\n");
}

TEST(DrawgramDirections, SlipsOfTheCommandLine) {
  WorkDir w;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--directions", "0,45,90", "--model", "0,1,0.1,0.5,0,0.5"}, "drawgram: --directions: 3 directions for 2 files"},
      {{"--model", "0,1,0.1,0.5,0,0.5"}, "drawgram: --model: six values want --directions"},
      {{"--directions", "0,90", "--model", "0,1,0.1,0.5", "--model", "0,1,0.1,0.5"},
       "drawgram: --directions: draws six-value models"},
      {{"--directions", "0,90"}, "drawgram: --directions: draws six-value models"},
      {{"--directions", "0,180", "--model", "0,1,0.1,0.5,0,0.5"},
       "drawgram: --directions: \"0,180\": 0 and 180 are one direction"},
      {{"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0"},
       "drawgram: --model: \"0,1,0.1,0.5,0,0\": ratio must lie inside (0, 1]"},
      {{"--directions", "0,90", "--model", "0,1,0.1,0.5,0,1.5"},
       "drawgram: --model: \"0,1,0.1,0.5,0,1.5\": ratio must lie inside (0, 1]"},
      {{"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5", "--model", "0,1,0.1,0.5"},
       "drawgram: --model: all four values or all six"},
      {{"--directions", "0,90", "--model", "0,1,0.1,0.5,0,0.5", "--model", "0,1,0.1,0.5,0,0.5", "--model",
        "0,1,0.1,0.5,0,0.5"},
       "drawgram: --model: wants one model, or one per file, not 3 for 2 files"},
  };
  for (const Case& c : cases) {
    // With files and both axes given, a run that is not refused would ask nothing and draw its
    // page, so the absence of varplot.ps below is a real check.
    std::vector<std::string> args{"a.var", "b.var", "--y", "4,4", "--x", "50,5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = w.box.run("drawgram", args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
    EXPECT_FALSE(fs::exists(w.dir / "varplot.ps"));
  }
}
