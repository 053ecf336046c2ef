/*
 * Pins how model parameter values are checked, indexed, turned into a length scale, and written to
 * and read from JSON. The domain cases feed one set of numbers through in double and in single
 * precision and expect identical wording. The fit tests write small JSON files into a temporary
 * directory, read them back through read_fit, and compare either the values or the text of the
 * Failure thrown. Messages and JSON dumps are compared as literal text, so a change of wording,
 * key order or number format fails here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "console/failure.h"
#include "console/testkit.h"
#include "model/fit_json.h"
#include "model/length.h"
#include "model/params.h"

namespace sv::model {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One wording for every program; the first value not finite wins over a
// broken rule, then the list's order decides.
TEST(Domain, NamesTheFirstValueOutside) {
  const std::pair<std::array<double, kCount>, const char*> cases[] = {
      {{0.2, 0.8, 0.15, 0.5}, ""},
      {{0.0, 0.8, 0.15, 0.999}, ""},
      {{-0.1, 0.8, 0.15, 0.5}, "N2 must not be negative"},
      {{0.2, 0.0, 0.15, 0.5}, "H2 must be positive"},
      {{0.2, 0.8, 0.0, 0.5}, "Ko must be positive"},
      {{0.2, 0.8, -0.15, 0.5}, "Ko must be positive"},
      {{0.2, 0.8, 0.15, 1.0}, "nu must lie inside (0, 1)"},
      {{0.2, 0.8, 0.15, 0.0}, "nu must lie inside (0, 1)"},
      {{-1, 0, 0, 0}, "N2 must not be negative"},
      {{0.2, 0.8, kNan, 0.5}, "Ko is not a finite number"},
      {{-1, kInf, 0.15, 0.5}, "H2 is not a finite number"},
  };
  for (const auto& [v, says] : cases) {
    EXPECT_EQ(outside_domain(v), says);
    // Narrowing keeps each case on its side of the bounds: 0.999 stays below 1, and NaN and
    // infinity survive the cast.
    const std::array<float, kCount> single{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                                           static_cast<float>(v[3])};
    EXPECT_EQ(outside_domain(single), says);
  }
  try {
    // Reaching the line after this call means nothing was thrown, which is itself the failure.
    require_domain(std::array<double, kCount>{0.2, 0.8, 0.15, 1.5}, "the model");
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "the model: nu must lie inside (0, 1)");
  }
}

TEST(Params, IndexAndNamesAgree) {
  VonKarman<double> m{0.1, 0.2, 0.3, 0.4};
  m[kKo] = 0.35;
  EXPECT_EQ(m.ko, 0.35);
  const std::array<double, kCount> v = m.values();
  for (int k = 0; k < kCount; ++k) EXPECT_EQ(v[k], m[k]) << name(k);
  EXPECT_STREQ(name(kNu), "nu");
  // From the value vectors: all six back, or the four with the isotropic axis.
  const VonKarman<double> a{0.1, 0.2, 0.3, 0.4, 30, 0.5};
  EXPECT_EQ(VonKarman<double>::of(a.all()).all(), a.all());
  // values() carries only four numbers, so the angle 30 and ratio 0.5 of a are dropped and come
  // back as 0 and 1.
  EXPECT_EQ(VonKarman<double>::of(a.values()).all(), (Values<double>{0.1, 0.2, 0.3, 0.4, 0, 1}));
  EXPECT_EQ(a.shape().ko, 0.3);
  EXPECT_EQ(a.shape().nu, 0.4);
}

// lo and its error in single precision, checked against the formula in
// double: the float steps may move only the last digits.
TEST(Length, FollowsTheFormula) {
  const std::array<float, kCount> p{0.2f, 0.8f, 0.15f, 0.5f}, e{0.01f, 0.1f, 0.02f, 0.1f};
  const LengthScale lo = length_scale(p, e);
  // The inputs are the float literals widened, not 0.15 or 0.02 in double, so both sides start
  // from the same numbers and only the arithmetic can differ.
  const double nu = 0.5, ko = 0.15f, sk = 0.02f, sn = 0.1f;
  // Here 2 * sqrt(2) / 0.15 is about 18.86, where neighbouring floats lie about 2e-6 apart, so the
  // tolerance allows roughly five steps.
  EXPECT_NEAR(lo.value, 2 * std::sqrt(2 * (nu + 0.5)) / ko, 1e-5);
  // With these numbers the bracket is 0.01 + 0.0711 - 0.0213 = 0.0598; times 2 / 0.0225 that gives
  // about 5.31, an error near 2.3.
  const double var =
      2 / (ko * ko) *
      (sn * sn + 4 * (nu + 0.5) * sk * sk / (ko * ko) - 2 * nu * std::sqrt(nu + 0.5) * sk * sn * 0.8 / (nu * ko));
  EXPECT_NEAR(lo.error, std::sqrt(var), 1e-5 * std::sqrt(var));
  EXPECT_EQ(characteristic_length(p), lo.value);
}

TEST(FitJson, WritesValueAndErrorPerKey) {
  nlohmann::ordered_json j;
  const std::array<float, kCount> p{0.2f, 0.8f, 0.15f, 0.5f}, e{0.01f, 0.1f, 0.0f, std::nanf("")};
  put_fit(j, p, e, {9.5f, 1.25f});
  // 0.2f widened to double would print as 0.200000002980232, so the short decimals must be
  // restored before the dump. A zero error stays a number, while a NaN becomes null.
  EXPECT_EQ(j.dump(),
            R"({"N2":{"value":0.2,"error":0.01},"H2":{"value":0.8,"error":0.1},"Ko":{"value":0.15,"error":0.0},)"
            R"("nu":{"value":0.5,"error":null},"lo":{"value":9.5,"error":1.25}})");
  EXPECT_EQ(values_json({0.25, 0.5, 0.125, 0.75}).dump(), R"({"N2":0.25,"H2":0.5,"Ko":0.125,"nu":0.75})");
}

TEST(FitFile, ReadsEachProgramsShapeAndRefusesOthers) {
  testkit::TempDir dir("model-fit");
  dir.put("fitgram.json", R"({"N2": {"value": 0.2, "error": 0.01}, "H2": {"value": 0.8, "error": 0.1},
    "Ko": {"value": 0.15, "error": null}, "nu": {"value": 0.5, "error": null}, "lo": {"value": 7, "error": 1}})");
  // Plain numbers nested under "fit", unlike the value and error pairs at the top level of the
  // other files.
  dir.put("boot.json", R"({"fit": {"N2": 0.2, "H2": 0.8, "Ko": 0.15, "nu": 0.5, "lo": 7}, "bootstrap": {}})");
  dir.put("ml.json", R"({"N2": {"value": 0.2, "error": 0.01}, "H2": {"value": 0.8, "error": 0.1},
    "Ko": {"value": 0.15, "error": 0.02}, "nu": {"value": 0.5, "error": 0.1}, "loglik": -12.5, "neighbours": 32, "n": 100})");
  dir.put("aniso.json", R"({"N2": {"value": 0.2, "error": 0.01}, "H2": {"value": 0.8, "error": 0.1},
    "Ko": {"value": 0.15, "error": 0.02}, "nu": {"value": 0.5, "error": 0.1},
    "angle": {"value": 30, "error": null}, "ratio": {"value": 0.5, "error": 0.05}})");
  const VonKarman<double> a = read_fit((dir / "aniso.json").string());
  EXPECT_EQ(a.angle, 30);
  EXPECT_EQ(a.ratio, 0.5);
  // The file's whole number 30 is held as a double, hence 30.0 in the output.
  EXPECT_EQ(values_json(a).dump(), R"({"N2":0.2,"H2":0.8,"Ko":0.15,"nu":0.5,"angle":30.0,"ratio":0.5})");
  for (const char* f : {"fitgram.json", "boot.json", "ml.json"}) {
    const VonKarman<double> m = read_fit((dir / f).string());
    EXPECT_TRUE(m.isotropic()) << f;
    EXPECT_EQ(m.n2, 0.2) << f;
    EXPECT_EQ(m.h2, 0.8) << f;
    EXPECT_EQ(m.ko, 0.15) << f;
    EXPECT_EQ(m.nu, 0.5) << f;
  }
  // Each row pairs a file's text with a fragment of the expected message. An empty angle object
  // counts as present without a value, so it is reported differently from a missing angle. The
  // bounds 180 and 0 are themselves refused.
  const std::pair<const char*, const char*> bad[] = {
      {"{\"N2\": {\"value\": 0.2}, \"H2\": {\"value\": 0.8}, \"Ko\": {\"value\": 0.15}}", "no value of nu"},
      {"{\"N2\": {\"value\": null}, \"H2\": 1, \"Ko\": 1, \"nu\": 0.5}", "no value of N2"},
      {"{\"fit\": {\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 1.5}}", "\": nu must lie inside (0, 1)"},
      {"[1, 2, 3, 4]", "no value of N2"},
      {"N2 0.2", "not a JSON file"},
      {"{\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 0.5, \"angle\": 30}", "an angle without a ratio"},
      {"{\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 0.5, \"ratio\": {\"value\": 0.5}}",
       "a ratio without an angle"},
      {"{\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 0.5, \"angle\": 30, \"ratio\": 0}",
       "ratio must lie inside (0, 1]"},
      {"{\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 0.5, \"angle\": 180, \"ratio\": 1}",
       "angle must lie inside [0, 180)"},
      {"{\"N2\": 0.2, \"H2\": 0.8, \"Ko\": 0.15, \"nu\": 0.5, \"angle\": {}, \"ratio\": 0.5}", "no value of angle"},
  };
  for (const auto& [text, says] : bad) {
    dir.put("bad.json", text);
    try {
      read_fit((dir / "bad.json").string());
      ADD_FAILURE() << text;
    } catch (const Failure& e) {
      // Only a fragment is sought, because the message also carries the file's name, which the
      // next check requires.
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sv::model
