// Scripted sessions: the library driven through string streams, and the
// program itself run with answers on standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fitcore/covariance.h"
#include "fitcore/model.h"
#include "fitgram/run.h"
#include "numkit/g0.h"
#include "test_util.h"

using fgtest::Transcript;

namespace {

// Six lags of 0.5 to 5.5 km.
const char* kFile =
    "6\n"
    "0.5 0.3 20\n1.5 0.6 30\n2.5 0.8 40\n3.5 0.95 50\n4.5 1.0 60\n5.5 1.1 70\n";

const std::string kMaxLag = "maximum lag, km";
const std::string kStart = "input start lag index (index 1 = 0 lag):";
const std::string kPreview = "preview semi-variogram function?";
const std::string kNewSample = "start again with new sample parameters? ";
const std::string kParams = "input starting parameters: N2,H2,Ko,nu";
const std::string kCodes1 = "enter free parameter codes for each parameter";
const std::string kCodes2 = "0 = fixed, free otherwise";
const std::string kCov = "include covariance?";
const std::string kNinv = "input number of inversions";
const std::string kAnother = "do another inversion? (y or n)";
const std::string kNewParams = "start again with new parameters?";
const std::string kPlot = "plot inversion results?";
const std::string kAgain = "start again?";
const std::string kWait1 = "Please wait while plot is generated in ghostscript.";
const std::string kWait2 = "Close window after viewing and press <return>";
const std::string kWait3 = "to continue (ignore \"broken pipe\" message)";
const std::string kOverlay = "would you like to overlay von Karman model?";
const std::string kCombined = "1, 2, or 3 combined models?";

// Runs a session on `file` in a fresh folder; `page` receives whether
// varplot.ps was written.
Transcript session(const std::string& answers, const std::string& file = kFile, bool* page = nullptr) {
  fgtest::TempDir dir;
  dir.put("sv.txt", file);
  fgtest::InDir in(dir.path());
  Transcript t = fgtest::script(answers, [](sv::Dialogue& dlg) { sv::fitgram::run(dlg); });
  if (page) *page = fs::exists("varplot.ps");
  return t;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The value and error of a report line "<name> = <value> +- <error>".
std::pair<float, float> report(const std::string& line) {
  float v = NAN, e = NAN;
  size_t eq = line.find(" = "), pm = line.find(" +- ");
  if (eq != std::string::npos && pm != std::string::npos) {
    v = std::strtof(line.c_str() + eq + 3, nullptr);
    e = std::strtof(line.c_str() + pm + 4, nullptr);
  }
  return {v, e};
}

// The tail of a session that fits nothing: no more steps, no plot, no restart.
const std::string kNoMore = "n\nn\nn\nn\n";

}  // namespace

TEST(FitgramDialogue, StartUpPreviewAndNewLagSelection) {
  bool page = false;
  Transcript t = session(
      "sv.txt\n"
      "3\n1\nYes\n"  // upper-case Y: no preview
      "yep\n"        // any answer starting with y: select again
      "10\n2\ny\nn\n"
      "n\n"
      "0.3 0.8 0.8 0.5\n0 0 0 0\nn\n0\n" +
          kNoMore,
      kFile, &page);
  EXPECT_EQ(t.failure, "");
  const std::vector<std::string> want{
      "enter semi-variogram file name",
      "Estimated noise variance: 0.3",
      kMaxLag,
      "3",
      kStart,
      kPreview,
      kNewSample,
      kMaxLag,
      "6",
      kStart,
      kPreview,
      kWait1,
      kWait2,
      kWait3,
      kOverlay,
      kNewSample,
      kParams,
      kCodes1,
      kCodes2,
      kCov,
      kNinv,
      kAnother,
      kNewParams,
      kPlot,
      kAgain,
  };
  EXPECT_EQ(t.lines, want);
  EXPECT_TRUE(page);
}

TEST(FitgramDialogue, StartIndexOutsideTheSelectionIsAskedAgain) {
  bool page = true;
  Transcript t = session("sv.txt\n0.2\n1\n3\n0\n3\n4\n3\n3\nn\nn\n0 1 1 0.5\n0 0 0 0\nn\n0\n" + kNoMore, kFile, &page);
  EXPECT_FALSE(page);  // neither preview nor result page
  EXPECT_EQ(t.failure, "");
  const std::vector<std::string> want{
      "enter semi-variogram file name",
      "Estimated noise variance: 0.3",
      kMaxLag,
      "0",
      kStart,
      "no lag lies within that maximum lag; choose a larger one",
      kMaxLag,
      "3",
      kStart,
      "the start lag index must lie between 1 and 3",
      kMaxLag,
      "3",
      kStart,
      "the start lag index must lie between 1 and 3",
      kMaxLag,
      "3",
      kStart,
      kPreview,
      kNewSample,  // nst = mcmax: one lag
      kParams,
      kCodes1,
      kCodes2,
      kCov,
      kNinv,
      kAnother,
      kNewParams,
      kPlot,
      kAgain,
  };
  EXPECT_EQ(t.lines, want);
}

TEST(FitgramDialogue, FileWithoutEntries) {
  // lagbin writes the count 0 when no bin holds enough pairs: the noise line
  // shows 0, and since no lag can ever be selected the run ends there.
  Transcript t = session("sv.txt\n5\n1\n", "0\n");
  const std::vector<std::string> want{"enter semi-variogram file name", "Estimated noise variance: 0"};
  EXPECT_EQ(t.lines, want);
  EXPECT_EQ(t.failure, "\"sv.txt\": no semivariogram entries to fit (count 0)");
}

TEST(FitgramDialogue, CodesWithZeroAndNegativeValuesAndMoreSteps) {
  Transcript t = session(
      "sv.txt\n6\n1\nn\nn\n"
      "0.2 0.9 0.6 0.4\n2 0 -1 0\nn\n2\n"
      "y\n3\n" +
      kNoMore);
  EXPECT_EQ(t.failure, "");
  // Five steps in all, each a misfit line and a seven-line report.
  EXPECT_EQ(count_prefix(t.lines, "N2 = "), 5u);
  EXPECT_EQ(count_prefix(t.lines, "H2 = 0.9 +- 0"), 5u);
  EXPECT_EQ(count_prefix(t.lines, "nu = 0.4 +- 0"), 5u);
  EXPECT_EQ(count_prefix(t.lines, kAnother), 2u);
  // N2 and Ko are free: they move and carry errors.
  auto it = std::find(t.lines.begin(), t.lines.end(), kNinv);
  ASSERT_NE(it, t.lines.end());
  auto [n2, n2err] = report(*(it + 2));
  auto [ko, koerr] = report(*(it + 5));
  EXPECT_EQ(*(it + 3), "H2 = 0.9 +- 0");
  EXPECT_NE(n2, 0.2f);
  EXPECT_GT(n2err, 0.0f);
  EXPECT_NE(ko, 0.6f);
  EXPECT_GT(koerr, 0.0f);
  // After "do another inversion?" the steps go on from the last reported
  // parameters: the next misfit line is theirs (the report prints each
  // value in full, so it reads back exactly).
  auto more = std::find(t.lines.begin(), t.lines.end(), kAnother);
  ASSERT_NE(more, t.lines.end());
  sv::fitgram::Params mo{report(*(more - 7)).first, report(*(more - 6)).first, report(*(more - 4)).first,
                         report(*(more - 2)).first};
  EXPECT_EQ(mo[1], 0.9f);
  EXPECT_EQ(mo[3], 0.4f);
  const std::vector<float> x{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}, data{0.3f, 0.6f, 0.8f, 0.95f, 1.0f, 1.1f};
  const std::vector<int64_t> pairs{20, 30, 40, 50, 60, 70};
  auto m = sv::fitgram::misfit(data, sv::fitgram::model_values(mo, 1.0f / numkit::g0(mo[3]), x), pairs);
  EXPECT_EQ(*(more + 1), kNinv);
  EXPECT_EQ(*(more + 2), sv::free_line(m.dvar, m.avenbin));
}

TEST(FitgramDialogue, WeightingScalesTheErrorsByTheMisfit) {
  // Equal pair counts; only N2 free. Unit weights give the error 1/sqrt(n),
  // pair-count weights sqrt(dvar/n).
  const std::string file = "4\n1 1.0 25\n2 2.0 25\n3 1.5 25\n4 2.5 25\n";
  for (bool weighted : {false, true}) {
    Transcript t = session(
        std::string("sv.txt\n10\n1\nn\nn\n0 1 100 0.5\n1 0 0 0\n") + (weighted ? "y" : "n") + "\n1\n" + kNoMore, file);
    ASSERT_EQ(t.failure, "");
    auto it = std::find(t.lines.begin(), t.lines.end(), kNinv);
    ASSERT_NE(it, t.lines.end());
    // Model 1 at every lag (r > 6): residuals 0, 1, 0.5, 1.5.
    EXPECT_EQ(*(it + 1), "0.875 25");
    auto [n2, err] = report(*(it + 2));
    EXPECT_NEAR(n2, 0.75, 1e-6);
    EXPECT_NEAR(err, weighted ? std::sqrt(0.875 / 4) : 0.5, 1e-6) << weighted;
  }
}

TEST(FitgramDialogue, StartingNuOutsideTheModelRunsNoStep) {
  struct Case {
    const char* nu;
    const char* ninv;
  };
  const Case cases[] = {{"0", "3"}, {"1", "3"}, {"1.5", "3"}, {"-0.2", "1"}, {"0.5", "0"}, {"0.5", "-2"}};
  for (const auto& c : cases) {
    Transcript t =
        session(std::string("sv.txt\n6\n1\nn\nn\n0.2 0.9 0.6 ") + c.nu + "\n1 1 1 1\nn\n" + c.ninv + "\n" + kNoMore);
    EXPECT_EQ(t.failure, "");
    auto it = std::find(t.lines.begin(), t.lines.end(), kNinv);
    ASSERT_NE(it, t.lines.end());
    ASSERT_NE(it + 1, t.lines.end());
    // No step ran, so nothing stopped: the dialogue goes straight on.
    EXPECT_EQ(*(it + 1), kAnother) << "nu " << c.nu << " ninv " << c.ninv;
  }
}

TEST(FitgramDialogue, StepThatMovesNuOutsideStopsTheStepsWithALine) {
  // From nu = 0.1 with all four free, the first step sends nu below 0: one
  // report and the line. Further steps asked for run none, silently, as a
  // start outside the model does.
  Transcript t = session("sv.txt\n6\n1\nn\nn\n0.2 0.9 0.6 0.1\n1 1 1 1\nn\n20\ny\n3\n" + kNoMore);
  EXPECT_EQ(t.failure, "");
  EXPECT_EQ(count_prefix(t.lines, "N2 = "), 1u);
  auto nu_line =
      std::find_if(t.lines.begin(), t.lines.end(), [](const std::string& l) { return l.starts_with("nu = "); });
  ASSERT_NE(nu_line, t.lines.end());
  const float nu = report(*nu_line).first;
  ASSERT_LT(nu, 0.0f);
  const std::string stopped = sv::free_line("steps stopped: nu = ", nu, " lies outside 0 < nu < 1");
  // The report ends with a blank line.
  EXPECT_EQ(*(nu_line + 2), stopped);
  EXPECT_EQ(*(nu_line + 3), kAnother);
  EXPECT_EQ(*(nu_line + 4), kNinv);
  EXPECT_EQ(*(nu_line + 5), kAnother);
}

TEST(FitgramDialogue, NewParametersAndRestartFromTheLagSelection) {
  Transcript t = session(
      "sv.txt\n6\n1\nn\nn\n"
      "0.2 0.9 0.6 0.4\n1 0 0 0\nn\n1\nn\n"
      "y\n0.1 1 0.5 0.5\n0 1 0 0\ny\n1\nn\nn\n"  // new parameters, then one step
      "n\ny\n"                                   // no plot; start again
      "4\n2\nn\nn\n0.2 0.9 0.6 0.4\n0 0 0 0\nn\n0\n" +
      kNoMore);
  EXPECT_EQ(t.failure, "");
  EXPECT_EQ(count_prefix(t.lines, kParams), 3u);
  EXPECT_EQ(count_prefix(t.lines, kCov), 3u);
  EXPECT_EQ(count_prefix(t.lines, "N2 = "), 2u);
  EXPECT_EQ(count_prefix(t.lines, kMaxLag), 2u);
  // The restart selects again without reading the file or the noise line again.
  EXPECT_EQ(count_prefix(t.lines, "Estimated noise variance: "), 1u);
  // The step after the new parameters starts from them: N2 is fixed at 0.1.
  auto second =
      std::find_if(t.lines.rbegin(), t.lines.rend(), [](const std::string& l) { return l.rfind("N2 = ", 0) == 0; });
  EXPECT_EQ(*second, "N2 = 0.1 +- 0");
  auto it = std::find(t.lines.begin(), t.lines.end(), kAgain);
  ASSERT_NE(it, t.lines.end());
  EXPECT_EQ(*(it + 1), kMaxLag);
  EXPECT_EQ(*(it + 2), "4");
}

TEST(FitgramDialogue, ResultPageWithOverlays) {
  bool page = false;
  Transcript t = session(
      "sv.txt\n6\n1\nn\nn\n0.2 0.9 0.6 0.4\n1 1 0 0\nn\n1\nn\nn\n"
      "y\n"                                            // plot
      "y\n4\n-1\n2\n0.1 0.5 1 0.5\n0.1 0.5 0.2 0.3\n"  // counts 4 and -1 refused
      "y\n0\n"                                         // no model: the line on the x axis
      "n\nn\n",
      kFile, &page);
  EXPECT_EQ(t.failure, "");
  EXPECT_TRUE(page);
  auto it = std::find(t.lines.begin(), t.lines.end(), kPlot);
  ASSERT_NE(it, t.lines.end());
  const std::vector<std::string> want{
      kPlot,
      kWait1,
      kWait2,
      kWait3,
      kOverlay,
      kCombined,
      "the number of models must be 0, 1, 2 or 3",
      kCombined,
      "the number of models must be 0, 1, 2 or 3",
      kCombined,
      "input N2, H2, Ko, nu for model 1",
      "input N2, H2, Ko, nu for model 2",
      kWait1,
      kWait2,
      kWait3,
      kOverlay,
      kCombined,
      kWait1,
      kWait2,
      kWait3,
      kOverlay,
      kAgain,
  };
  EXPECT_EQ(std::vector<std::string>(it, t.lines.end()), want);
}

TEST(FitgramDialogue, EndOfInputInTheMiddleIsAnError) {
  Transcript t = session("sv.txt\n6\n1\nn\nn\n0.2 0.9\n");
  EXPECT_EQ(t.failure, "standard input: end of input after answer line 6, with 2 values still to read");
  EXPECT_EQ(t.lines.back(), kParams);

  Transcript missing = session("nothere.txt\n");
  EXPECT_NE(missing.failure.find("cannot open \"nothere.txt\""), std::string::npos) << missing.failure;
}

TEST(FitgramProgram, WholeRunWritesThePageAndEndsNormally) {
  fgtest::Sandbox box("fitgram");
  box.put("sv.txt", kFile);
  auto r = box.run("fitgram", {}, "sv.txt\n6\n1\ny\nn\nn\n0.2 0.9 0.6 0.4\n1 1 1 0\ny\n2\nn\nn\ny\nn\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = fgtest::lines_of(r.out);
  EXPECT_EQ(count_prefix(lines, "N2 = "), 2u);
  EXPECT_EQ(count_prefix(lines, kWait1), 2u);
  EXPECT_EQ(lines.back(), kAgain);
  EXPECT_TRUE(box.exists("varplot.ps"));
}

TEST(FitgramProgram, PairCountsPast32Bits) {
  // kFile with counts of 3e9 and more: the weighted fit runs to its end, and
  // its misfit line shows the mean pair count as the fit computed it.
  const std::string file =
      "6\n0.5 0.3 3000000000\n1.5 0.6 3000000000\n2.5 0.8 4000000000\n3.5 0.95 5000000000\n"
      "4.5 1.0 6000000000\n5.5 1.1 7000000000\n";
  const std::string answers = "sv.txt\n6\n1\nn\nn\n0.2 0.9 0.6 0.4\n1 1 1 0\ny\n2\nn\nn\ny\nn\nn\n";
  fgtest::Sandbox box("fitgram");
  box.put("sv.txt", file);
  auto r = box.run("fitgram", {}, answers);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = fgtest::lines_of(r.out);
  EXPECT_EQ(count_prefix(lines, "N2 = "), 2u);
  EXPECT_EQ(lines.back(), kAgain);
  const std::vector<int64_t> pairs{3000000000, 3000000000, 4000000000, 5000000000, 6000000000, 7000000000};
  const std::vector<float> x{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}, data{0.3f, 0.6f, 0.8f, 0.95f, 1.0f, 1.1f};
  const sv::fitgram::Params mo{0.2f, 0.9f, 0.6f, 0.4f};
  auto m = sv::fitgram::misfit(data, sv::fitgram::model_values(mo, 1.0f / numkit::g0(mo[3]), x), pairs);
  const auto first = std::find(lines.begin(), lines.end(), kNinv);
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first + 1), sv::free_line(m.dvar, m.avenbin));
}

TEST(FitgramProgram, EndOfInputExitsWithOneErrorLine) {
  fgtest::Sandbox box("fitgram");
  box.put("sv.txt", kFile);
  auto r = box.run("fitgram", {}, "sv.txt\n6\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "fitgram: standard input: end of input after answer line 2, with 1 value still to read\n");
  EXPECT_EQ(fgtest::lines_of(r.out).back(), kStart);

  auto bad = box.run("fitgram", {}, "sv.txt\nfar\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "fitgram: standard input, line 2: \"far\" is not a number\n");
}

TEST(FitgramProgram, HelpNamesFilesAndViewer) {
  fgtest::Sandbox box("fitgram");
  auto r = box.run("fitgram", {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("varplot.ps"), std::string::npos);
  EXPECT_NE(r.out.find("VARPLOT_VIEWER"), std::string::npos);
  auto v = box.run("fitgram", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("fitgram", 0), 0u);
}
