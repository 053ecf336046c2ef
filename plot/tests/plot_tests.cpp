/*
 * Draws a small page through the plot wrapper and checks the PostScript it leaves on disk, first
 * as text and then by running Ghostscript on it when that is installed. Most cases share one
 * sample drawing, written into a temporary folder of their own. The last case leaves drawing aside
 * and checks how the viewer command is chosen from the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/testkit.h"
#include "plot/page.h"

namespace fs = std::filesystem;
using sv::testkit::slurp;
using sv::testkit::TempDir;

namespace {
bool have_gs() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

// Only the title passes through literal(); the axis label keeps its "@+" codes active so that the
// 2 is raised.
void draw_sample(const std::string& path, const std::string& title) {
  sv::plot::Page pg(path);
  pg.setfont(0);
  pg.setline(5);
  double x[2] = {1.0, 7.0}, y[2] = {1.5, 1.5};
  pg.line(x, y, 2);
  pg.text(4.0, 0.9, 20, "LAG, km", 0, 2);
  pg.text(0.5, 4.0, 20, "Semi-variogram, (phi)@+2@+", 270, 2);
  pg.text(1.5, 7.2, 25, sv::plot::literal(title), 0, 2);
  pg.setpaint(255, 0, 0);
  pg.setdash("20 20", 0);
  pg.line(x, y, 2);
  pg.setdash("", 0);
  pg.end();
}
}  // namespace

TEST(Page, UnitsOfTheLibraryOutput) {
  TempDir t("plot");
  std::string path = (t.path() / "varplot.ps").string();
  draw_sample(path, "title");
  std::string ps = slurp(path);
  // 1200 library units per inch: the 0.5 inch origin, the 6-inch axis,
  // a 5/300 inch line and 20/300 inch dashes.
  EXPECT_NE(ps.find("600 600"), std::string::npos);
  // At 1200 units per inch the start (1.0, 1.5) becomes 1200 1800, and the 6 inches to x = 7.0
  // become a relative move of 7200 0.
  EXPECT_NE(ps.find("1200 1800 M\n7200 0 D"), std::string::npos);
  EXPECT_NE(ps.find("20 W"), std::string::npos);
  EXPECT_NE(ps.find("[80 80] 0 B"), std::string::npos);
  EXPECT_NE(ps.find("1 0 0 C"), std::string::npos);
  EXPECT_NE(ps.find("%%EOF"), std::string::npos);
  EXPECT_NE(ps.find("%%BoundingBox"), std::string::npos);
}

TEST(Page, UnfinishedPageLeavesEarlierFile) {
  TempDir t("plot");
  std::string path = (t.path() / "varplot.ps").string();
  draw_sample(path, "first");
  std::string before = slurp(path);
  {
    // The destructor closes the page into memory only; the path is written in end(), so the first
    // drawing must survive byte for byte.
    sv::plot::Page pg(path);
    pg.setfont(0);
    // destroyed without end(): an error on the way
  }
  EXPECT_EQ(slurp(path), before);
}

TEST(Page, TypedTitleRendersAsTyped) {
  if (!have_gs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir t("plot");
  // Unbalanced brackets, a backslash and an @ would each upset a PostScript string or a text code
  // if left raw; literal() turns the backslash into an octal code and doubles the @.
  const std::string title = R"(a(b)\c) show %d@e\) (x)";
  std::string path = (t.path() / "varplot.ps").string();
  draw_sample(path, title);
  std::string txt = (t.path() / "page.txt").string();
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=" + txt + " " + path + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(slurp(txt).find(title), std::string::npos) << slurp(txt);
}

TEST(Page, GhostscriptRendersWithoutError) {
  if (!have_gs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  TempDir t("plot");
  std::string path = (t.path() / "varplot.ps").string();
  draw_sample(path, "x");
  std::string png = (t.path() / "p.png").string();
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r30 -sOutputFile=" + png + " " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(fs::exists(png));
}

TEST(Viewer, VariableOverridesAndEmptyRunsNothing) {
  TempDir t("plot");
  std::string marker = (t.path() / "ran").string();
  setenv("VARPLOT_VIEWER", ("touch " + marker).c_str(), 1);
  sv::plot::show("varplot.ps");
  EXPECT_TRUE(fs::exists(marker));
  // Without this removal the marker of the first call would make the second check fail.
  fs::remove(marker);
  // Set but empty differs from unset, which would fall back to running gs on the file.
  setenv("VARPLOT_VIEWER", "", 1);
  sv::plot::show("varplot.ps");
  EXPECT_FALSE(fs::exists(marker));
  unsetenv("VARPLOT_VIEWER");
}
