/*
 * Checks two things the kriging rests on: that the table-based correlation agrees with the
 * directly computed one, and that model files are read or refused as they should be. The first
 * test scans distances for several nu and reports the worst gap. The second writes small JSON
 * files into a temporary directory and passes each to read_fit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "console/failure.h"
#include "console/testkit.h"
#include "krigmap/model.h"
#include "numkit/vonkarman.h"

namespace sv::krigmap {
namespace {

// The tabulated correlation stands in for vk_rho in every covariance: it must
// keep 1e-12 everywhere, across the series' end, the pieces' joins, the
// table's end, and for rough and smooth nu.
TEST(Correlation, KeepsTheExactModelTo1e12) {
  for (double nu : {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98}) {
    const Correlation rho(nu);
    double worst = 0, at = 0;
    // The first 4000 steps rise by powers of ten from 1e-9 to about 0.995. The rest run evenly
    // from 0 to 45, about 0.0028 apart, so r = 0 itself comes at k = 4000.
    for (int k = 0; k <= 20000; ++k) {
      // Dense near 0 (the cusp) and across the whole table.
      const double r = k < 4000 ? std::pow(10.0, -9 + 9.0 * k / 4000) : 45.0 * (k - 4000) / 16000;
      const double e = std::fabs(rho(r) - numkit::vk_rho(r, nu));
      if (e > worst) worst = e, at = r;
    }
    for (double r : {0.0, 0.5, 0.5 - 1e-15, 0.75, 39.999999, 40.0, 100.0}) {
      const double e = std::fabs(rho(r) - numkit::vk_rho(r, nu));
      if (e > worst) worst = e, at = r;
    }
    EXPECT_LT(worst, 1e-12) << "nu " << nu << " at r " << at;
  }
}

TEST(FitFile, ReadsEachProgramsShapeAndRefusesOthers) {
  testkit::TempDir dir("krigmap-fit");
  dir.put("fitgram.json", R"({"N2": {"value": 0.2, "error": 0.01}, "H2": {"value": 0.8, "error": 0.1},
    "Ko": {"value": 0.15, "error": null}, "nu": {"value": 0.5, "error": null}, "lo": {"value": 7, "error": 1}})");
  // Here the numbers stand bare under "fit", not as value and error pairs at the top level.
  dir.put("boot.json", R"({"fit": {"N2": 0.2, "H2": 0.8, "Ko": 0.15, "nu": 0.5, "lo": 7}, "bootstrap": {}})");
  dir.put("ml.json", R"({"N2": {"value": 0.2, "error": 0.01}, "H2": {"value": 0.8, "error": 0.1},
    "Ko": {"value": 0.15, "error": 0.02}, "nu": {"value": 0.5, "error": 0.1}, "loglik": -12.5, "neighbours": 32, "n": 100})");
  for (const char* f : {"fitgram.json", "boot.json", "ml.json"}) {
    const Model m = read_fit((dir / f).string());
    EXPECT_EQ(m.n2, 0.2) << f;
    EXPECT_EQ(m.h2, 0.8) << f;
    EXPECT_EQ(m.ko, 0.15) << f;
    EXPECT_EQ(m.nu, 0.5) << f;
  }
  // Each pair holds a file's text and words its refusal must contain. A null counts as no value,
  // and an array parses as JSON but has no N2 to find.
  const std::pair<const char*, const char*> bad[] = {
      {"{\"N2\": {\"value\": 0.2}, \"H2\": {\"value\": 0.8}, \"Ko\": {\"value\": 0.15}}", "no value of nu"},
      {"{\"N2\": {\"value\": null}, \"H2\": 1, \"Ko\": 1, \"nu\": 0.5}", "no value of N2"},
      {"{\"fit\": {\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 1.5}}", "nu = 1.5 lies outside 0 < nu < 1"},
      {"[1, 2, 3, 4]", "no value of N2"},
      {"N2 0.2", "not a JSON file"},
  };
  for (const auto& [text, says] : bad) {
    dir.put("bad.json", text);
    try {
      read_fit((dir / "bad.json").string());
      // Reached only when read_fit returns, that is, when it accepted a file it had to refuse.
      ADD_FAILURE() << text;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sv::krigmap
