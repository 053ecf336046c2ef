// The page: axis tables, number texts, model line, and a rendered page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "console/testkit.h"
#include "fitcore/varplot.h"

using namespace sv::plot;
namespace fs = std::filesystem;

// Each row feeds the last lag through the length, the ticks and the number text in turn, so a
// wrong length upsets the later checks too. The length may fall short of the data: 5.3 gives 5.0.
// The count includes the tick at zero: 1.3 in steps of 0.1 is 13 intervals and 14 ticks.
TEST(VarplotAxes, XAxisFromTheLastLag) {
  struct Case {
    float last_lag, xlmax, step;
    int32_t count;
    // Compared character for character, so the leading blank of " 5" counts; 12000 has five digits
    // and comes out as four asterisks.
    const char* text;
  };
  const Case cases[] = {
      {0.0196f, 0.02f, 0.001f, 21, "0.020"},
      {0.0149f, 0.015f, 0.001f, 16, "0.015"},
      {0.15f, 0.15f, 0.01f, 16, "0.15"},
      {0.2f, 0.2f, 0.01f, 21, "0.20"},
      {1.26f, 1.3f, 0.1f, 14, "1.3"},
      {5.3f, 5.0f, 1.0f, 6, " 5"},
      {19.6f, 20.0f, 1.0f, 21, "20"},
      {37.0f, 40.0f, 10.0f, 5, "40"},
      {149.0f, 150.0f, 10.0f, 16, "150"},
      {1234.0f, 1200.0f, 100.0f, 13, "1200"},
      {12345.0f, 12000.0f, 100.0f, 121, "****"},
  };
  for (const auto& c : cases) {
    float xlmax = x_axis_length(c.last_lag);
    // Exact float comparison: the rounded length must be the very float the decimal literal gives,
    // not merely close to it.
    EXPECT_EQ(xlmax, c.xlmax) << c.last_lag;
    Ticks t = x_ticks(xlmax);
    EXPECT_EQ(t.step, c.step) << c.last_lag;
    EXPECT_EQ(t.count, c.count) << c.last_lag;
    EXPECT_EQ(x_number_text(xlmax), c.text) << c.last_lag;
  }
}

// The largest value sets the top wherever it stands in the list: {1.3, 0.2} gives 1.0. An empty
// list or one without a positive value still gets an axis, 0.001 high with two ticks.
TEST(VarplotAxes, YAxisFromTheLargestSemivariance) {
  struct Case {
    std::vector<float> svar;
    float xvmax, step;
    int32_t count;
    const char* text;
  };
  const Case cases[] = {
      {{0.005f, 0.0123f}, 0.013f, 0.001f, 14, "0.0130"},
      {{1.3f, 0.2f}, 1.0f, 0.1f, 11, "1"},  // the data rise above the axis
      {{0.1995f}, 0.2f, 0.1f, 3, "0.2000"},
      {{0.0195f}, 0.02f, 0.01f, 3, "0.0200"},
      {{-0.5f, 0.0f}, 0.001f, 0.001f, 2, "0.0010"},  // no positive value
      {{}, 0.001f, 0.001f, 2, "0.0010"},
      {{2.5f}, 3.0f, 1.0f, 4, "3"},
      {{15.2f}, 15.0f, 1.0f, 16, "15"},
      {{25.0f}, 30.0f, 10.0f, 4, "30"},
      {{250.0f}, 300.0f, 100.0f, 4, "300"},
      {{2500.0f}, 3000.0f, 1000.0f, 4, "3000"},
      {{25000.0f}, 30000.0f, 10000.0f, 4, "30000"},
      {{150000.0f}, 160000.0f, 10000.0f, 17, "160000"},
  };
  for (const auto& c : cases) {
    float xvmax = y_axis_top(c.svar);
    // The label reads the first value, which an empty list does not have.
    std::string what = c.svar.empty() ? "none" : std::to_string(c.svar[0]);
    EXPECT_EQ(xvmax, c.xvmax) << what;
    Ticks t = y_ticks(xvmax);
    EXPECT_EQ(t.step, c.step) << what;
    EXPECT_EQ(t.count, c.count) << what;
    EXPECT_EQ(y_number_text(xvmax), c.text) << what;
  }
}

// In range, the fraction is cut towards zero. NaN and 3e9, which is above the int32_t maximum of
// 2147483647, must both give INT32_MIN, a value that -2147483648 also reaches legitimately.
TEST(VarplotAxes, IntegerConversionOutOfRange) {
  EXPECT_EQ(fint(2.9f), 2);
  EXPECT_EQ(fint(-2.9f), -2);
  EXPECT_EQ(fint(-2147483648.0f), INT32_MIN);
  EXPECT_EQ(fint(3e9f), INT32_MIN);
  EXPECT_EQ(fint(NAN), INT32_MIN);
  // Such an axis draws no ticks rather than billions of them.
  EXPECT_LT(x_ticks(NAN).count, 0);
}

TEST(VarplotModel, SummedModelsAtTheDataLags) {
  const std::vector<float> lags{0.0f, 1.0f, 4.0f, 20.0f};
  // nu = 0.5 is the exponential model: N2 + H2 (1 - exp(-Ko x)).
  const sv::model::VonKarman<float> a{0.1f, 1.0f, 0.5f, 0.5f}, b{0.2f, 2.0f, 0.1f, 0.5f};
  // The initialisers run N2, H2, Ko, nu, matching the closed form checked below.
  std::vector<sv::model::VonKarman<float>> two{a, b};
  std::vector<double> sum = model_line(lags, two);
  ASSERT_EQ(sum.size(), lags.size());
  EXPECT_EQ(sum[0], double{0.1f} + double{0.2f});  // the N2 of each model, summed in double
  for (size_t i = 1; i < lags.size(); ++i) {
    double x = lags[i];
    // At lag 1 this is 0.1 + 0.393 + 0.2 + 0.190, about 0.884.
    double want = 0.1 + 1.0 * (1 - std::exp(-0.5 * x)) + 0.2 + 2.0 * (1 - std::exp(-0.1 * x));
    EXPECT_NEAR(sum[i], want, 5e-4) << x;
  }
  // No model: the line lies on the x axis.
  for (double v : model_line(lags, {})) EXPECT_EQ(v, 0.0);
}

TEST(VarplotPage, GhostscriptRendersThePage) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  sv::testkit::TempDir dir;
  // The pages land in the test's own folder.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  // Locals are destroyed in reverse order, so the old folder is current again before the
  // destructor of dir runs, even when the test leaves early.
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{old};
  const std::vector<float> lags{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
  const std::vector<float> svar{0.3f, 0.6f, 0.8f, 0.95f, 1.0f, 1.1f, 1.05f};
  const std::vector<sv::model::VonKarman<float>> models{{0.2f, 0.9f, 0.6f, 0.4f}};

  draw_page("data.ps", svar, lags, false, models);
  // Only the flag differs between the two calls, so the difference in file size comes from the
  // model line.
  draw_page("model.ps", svar, lags, true, models);
  // The model line is one more dashed path on the same page.
  EXPECT_GT(fs::file_size("model.ps"), fs::file_size("data.ps"));

  for (const char* page : {"data.ps", "model.ps"}) {
    // -dBATCH and -dNOPAUSE keep gs from waiting for input, and both output streams go to the log
    // searched below.
    std::string cmd = std::string("gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 -sOutputFile=page.png ") + page +
                      " > gs.log 2>&1";
    int rc = std::system(cmd.c_str());
    std::string log = sv::testkit::slurp("gs.log");
    EXPECT_EQ(rc, 0) << page << "\n" << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << page << "\n" << log;
    EXPECT_GT(fs::file_size("page.png"), 0u);
  }
}
