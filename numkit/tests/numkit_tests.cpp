/*
 * Checks the numerical routines against the C++ standard library, hand-worked values and recorded
 * bits, and the grid routines against the bytes on disk. Where a routine is tested in two builds,
 * numkit:: and fn::, both run through shared cases, with separate expected values where their
 * rules differ. Messages count as results: a wrapper captures std::cout during a call, and the
 * text is compared along with the value. Grid tests each work in a temporary directory of their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numkit/detail/gm_table.h"
#include "numkit/detail/mbsl_core.h"
#include "numkit/functions.h"
#include "numkit/g0.h"
#include "numkit/gamma.h"
#include "numkit/gridrw.h"
#include "numkit/lenb.h"
#include "numkit/lu_matinv.h"
#include "numkit/mbsl.h"
#include "numkit/psi.h"

namespace fs = std::filesystem;
namespace fn = numkit::functions;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// What a call prints on std::cout.
template <class F>
std::string printed_by(F&& f) {
  // Swaps the buffer of std::cout while f runs, so f must hand back its own results through
  // captured variables. The old buffer is put back before the text is read.
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  f();
  std::cout.rdbuf(old);
  return out.str();
}

const std::string kPole = "gamma function is infinite\n";
const std::string kBadOrder = "I am not authorized to attempt that\n";
const std::string kBadRadius = "that is infinite - no way jose\n";

using Unary = float (*)(float);
using Binary = float (*)(float, float);

}  // namespace

// ---------------------------------------------------------------- gamma

TEST(GammaTable, EntriesAreGammaRoundedToFiveDecimals) {
  const auto& gm = numkit::detail::gm_table;
  // Entry k stands for Γ(1 + k/100), so the 101 entries reach from 1 to 2 with both ends; k = 50
  // is Γ(1.5) = 0.88623.
  for (int k = 0; k <= 100; ++k) {
    const double exact = std::round(std::tgamma(1.0 + k / 100.0) * 1e5) / 1e5;
    EXPECT_EQ(gm[k], static_cast<float>(exact)) << "k = " << k;
  }
  EXPECT_EQ(gm[46], 0.88560f);  // the minimum, Γ(1.46)
}

TEST(Gamma, ValuesFromTableAndRecurrence) {
  const float g15 = 0.88623f;  // Γ(1.5) as the table holds it
  struct Case {
    float x;
    float want;
  };
  // The wanted values repeat the recurrence in float, one step at a time, so that equality can
  // hold: for −1.5, 0.88623 / 0.5 = 1.77246, then / −0.5 = −3.54492, then / −1.5 = 2.36328.
  const Case cases[] = {
      {1.0f, 1.0f},
      {2.0f, 1.0f},
      {5.0f, 24.0f},
      {0.5f, g15 / 0.5f},
      {2.5f, g15 * 1.5f},
      {-0.5f, g15 / 0.5f / -0.5f},
      {-1.5f, g15 / 0.5f / -0.5f / -1.5f},
  };
  for (Unary gamma : {Unary(numkit::gamma), Unary(fn::gamma)}) {
    for (const Case& c : cases) {
      float got = 0;
      EXPECT_EQ(printed_by([&] { got = gamma(c.x); }), "") << c.x;
      EXPECT_EQ(got, c.want) << "gamma(" << c.x << ")";
    }
  }
  EXPECT_NEAR(numkit::gamma(0.5f), 1.77246f, 1e-5f);
  EXPECT_NEAR(numkit::gamma(-1.5f), 2.36328f, 1e-5f);
}

// Steps of 0.05 from −4.975 give −4.025, then −3.975, and so stay about 0.025 away from the poles
// at 0 and the negative whole numbers.
TEST(Gamma, FollowsTrueGammaAwayFromPoles) {
  // Catches a wrong cell, a wrong recurrence step or a misplaced division.
  for (float x = -4.975f; x < 12.0f; x += 0.05f) {
    const double exact = std::tgamma(static_cast<double>(x));
    EXPECT_NEAR(numkit::gamma(x) / exact, 1.0, 1e-4) << "x = " << x;
  }
}

TEST(Gamma, PolesPrintMessageAndGiveZero) {
  for (Unary gamma : {Unary(numkit::gamma), Unary(fn::gamma)}) {
    for (float x : {0.0f, -1.0f, -3.0f, -1e9f, -kInf}) {
      float got = 1;
      EXPECT_EQ(printed_by([&] { got = gamma(x); }), kPole) << x;
      EXPECT_EQ(got, 0.0f) << x;
    }
  }
}

TEST(Gamma, OverflowAndNaNAreQuiet) {
  float big = 0, huge = 0, nan = 0;
  const std::string out = printed_by([&] {
    // Γ(36) = 35! is about 1.0e40, above the largest float of about 3.4e38, so +∞ is the right
    // answer, without a message. 3e9 is also too large for a 32-bit int.
    big = numkit::gamma(36.0f);
    huge = numkit::gamma(3e9f);
    nan = numkit::gamma(kNaN);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(big, kInf);
  EXPECT_EQ(huge, kInf);
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_TRUE(std::isfinite(numkit::gamma(34.5f)));
  // x + 1 rounds to 2 here: the last table entry, nothing read past it.
  EXPECT_NEAR(numkit::gamma(0.99999994f), 1.0f, 1e-6f);
}

// ---------------------------------------------------------------- g0

TEST(G0, BothBuildsAtOneHalf) {
  // The target is Γ(0.5) · 2^(−0.5) = 1.77245 · 0.70711 = 1.25331.
  EXPECT_NEAR(numkit::g0(0.5f), 1.25331f, 2e-5f);
  EXPECT_NEAR(fn::g0(0.5f), 1.25331f, 2e-5f);
  EXPECT_EQ(numkit::g0(1.0f), 1.0f);
}

TEST(G0, BuildsAgreeOnTheUnitInterval) {
  for (float x = 0.005f; x < 1.0f; x += 0.01f) {
    const float a = numkit::g0(x), b = fn::g0(x);
    EXPECT_NEAR(a / b, 1.0f, 4e-5f) << "x = " << x;
    EXPECT_NEAR(a, std::tgamma(x) * std::exp2(x - 1.0), 1e-4 * a) << "x = " << x;
  }
  // 1 - x rounds to 1: still the last table entry.
  EXPECT_NEAR(fn::g0(1e-9f) / numkit::g0(1e-9f), 1.0f, 1e-5f);
}

TEST(G0, SecondBuildOutsideUnitIntervalTakesFirstBuildsRoute) {
  for (float x : {1.0f, 1.5f, 3.25f, -0.5f, -2.5f}) EXPECT_EQ(fn::g0(x), numkit::g0(x)) << x;
  for (Unary g0 : {Unary(numkit::g0), Unary(fn::g0)}) {
    float got = 1;
    EXPECT_EQ(printed_by([&] { got = g0(0.0f); }), kPole);
    EXPECT_EQ(got, 0.0f);
  }
}

// ---------------------------------------------------------------- exact bits

TEST(BitExact, OperationOrderAndConstants) {
  // Programs compare printed results bit for bit, so the single-precision
  // operation order, the float literals and the value of π are part of the
  // contract: any reordering or a stray double literal moves these bits.
  struct Case {
    const char* what;
    float got;
    float want;
  };
  // Hexadecimal literals state the bits without decimal rounding: 0x1.0aec1p+2 is 1.042664 · 4 =
  // 4.170656, the table-based value of Γ(3.7).
  const Case cases[] = {
      {"gamma(3.7)", numkit::gamma(3.7f), 0x1.0aec1p+2f},
      {"gamma(-2.3)", numkit::gamma(-2.3f), -0x1.7275c8p+0f},
      {"g0(0.3) first", numkit::g0(0.3f), 0x1.d76e34p+0f},
      {"g0(0.3) second", fn::g0(0.3f), 0x1.d76e1cp+0f},
      {"g0(0.85) second", fn::g0(0.85f), 0x1.00ac36p+0f},
      {"mbsl(0.5, 1) first", numkit::mbsl(0.5f, 1.0f), 0x1.d821eep-2f},
      {"mbsl(0.3, 0.8) second", fn::mbsl(0.3f, 0.8f), 0x1.2cf36ap-1f},
      {"mbsl(0.3, 2.5) first", numkit::mbsl(0.3f, 2.5f), 0x1.034406p-4f},
      {"mbsl(0.3, 2.5) second", fn::mbsl(0.3f, 2.5f), 0x1.01fb56p-4f},
      {"mbsl(0.65, 1.7) first", numkit::mbsl(0.65f, 1.7f), 0x1.769abep-3f},
      {"psi(0.5)", numkit::psi(0.5f), -0x1.f4dcb6p+0f},
      {"psi(2)", numkit::psi(2.0f), 0x1.a6cb04p-2f},
      {"gammad(1.3, 0.7, 2.6)", fn::gammad(1.3f, 0.7f, 2.6f), 0x1.5b1b18p-3f},
      {"hermite(0.7, 0.3, 3.4)", fn::hermite(0.7f, 0.3f, 3.4f), 0x1.2541e8p-2f},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

namespace {

// FNV-1a over the bit patterns of a routine's results along a sweep.
struct Fingerprint {
  uint64_t h = 1469598103934665603ull;
  void add(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Bytes go in lowest first by shifting, so the host's byte order does not matter. The order of
    // the results does, and −0 differs from +0 here although == treats them as equal. Changing h's
    // starting value or this step means recording the fingerprints again.
    for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 1099511628211ull;
  }
};

}  // namespace

TEST(BitExact, SweepFingerprints) {
  // The same guard over thousands of arguments: a change in one result
  // anywhere moves the fingerprint. The per-case table above says where.
  std::map<std::string, Fingerprint> fp;
  // The captured text is dropped: x = 0 makes gamma print its pole message, and only the numbers
  // matter here.
  printed_by([&] {
    for (int i = -600; i <= 1200; ++i) {
      const float x = i * 0.0137f;
      fp["gamma"].add(numkit::gamma(x));
      fp["g0 first"].add(numkit::g0(x));
      fp["g0 second"].add(fn::g0(x));
      fp["psi"].add(numkit::psi(x));
      fp["hermite"].add(fn::hermite(x, 0.3f, 3.4f));
      fp["gammad"].add(fn::gammad(x, 0.7f, 2.6f));
    }
    // Orders 0.01 to 0.99 and radii 0.05 to 8 cross the points where numkit::mbsl changes its
    // choice: ν = 0.5, r = 2 and r = 6.
    for (int i = 1; i < 100; i += 2)
      for (int j = 1; j <= 160; ++j) {
        const float nu = i / 100.0f, r = j * 0.05f;
        fp["mbsl first"].add(numkit::mbsl(nu, r));
        fp["mbsl second"].add(fn::mbsl(nu, r));
      }
  });
  const std::map<std::string, uint64_t> want = {
      {"gamma", 7893969900176121975ull},       {"g0 first", 6661173355283957969ull},
      {"g0 second", 15386670484027363037ull},  {"psi", 11914231613282283993ull},
      {"hermite", 4625930360153327975ull},     {"gammad", 4519563162929993766ull},
      {"mbsl first", 16257316086350677561ull}, {"mbsl second", 6493035655930394939ull},
  };
  for (const auto& [name, h] : want) EXPECT_EQ(fp[name].h, h) << name;
}

// ---------------------------------------------------------------- gammad

TEST(Gammad, Density) {
  for (float x : {-0.1f, -5.0f, -kInf}) EXPECT_EQ(fn::gammad(x, 2.0f, 3.0f), 0.0f);
  // The third argument is the shape. With shape 1 the density is a · e^(−a · x), which at x = 0 is
  // a itself.
  for (float a : {0.5f, 1.0f, 2.5f}) EXPECT_EQ(fn::gammad(0.0f, a, 1.0f), a);
  // Shape 2: Γ(2) = 1 exactly, so this is a²·x·e^(−a·x).
  EXPECT_NEAR(fn::gammad(1.5f, 2.0f, 2.0f), 4.0 * 1.5 * std::exp(-3.0), 1e-6);
  // A pole of Γ as shape: gamma's message, and the division by 0 shows.
  float got = 0;
  EXPECT_EQ(printed_by([&] { got = fn::gammad(1.0f, 1.0f, -1.0f); }), kPole);
  EXPECT_FALSE(std::isfinite(got));
}

// ---------------------------------------------------------------- mbsl

TEST(Mbsl, ValuesAtTheCutOffs) {
  struct Case {
    float nu, r, first, second, tol;
  };
  // The tolerance also proves which approximation came back: at ν = 0.5, r = 5 the two differ by
  // about 1.4e-5, over a hundred times the 1e-7 allowed.
  const Case cases[] = {
      {0.5f, 1.0f, 0.461067f, 0.461067f, 2e-6f},     // series, both
      {0.5f, 5.0f, 0.0037630f, 0.00377661f, 1e-7f},  // series / large-argument
      {0.1f, 6.5f, 0.0f, 0.000725f, 1e-6f},          // beyond rcut / large-argument
      {0.1f, 6.0f, -0.00058f, 0.00124f, 1e-5f},      // series (negative) / large-argument
      {0.7f, 3.0f, 0.037467f, 0.037467f, 1e-6f},     // large-argument, both
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(numkit::mbsl(c.nu, c.r), c.first, c.tol) << c.nu << ", " << c.r;
    EXPECT_NEAR(fn::mbsl(c.nu, c.r), c.second, c.tol) << c.nu << ", " << c.r;
  }
  // Beyond the cut-off the first build gives exactly 0, not just something within tol of it. At r
  // = 6 its series has already turned negative, which K_ν never does, and is returned unclamped.
  EXPECT_EQ(numkit::mbsl(0.1f, 6.5f), 0.0f);
  EXPECT_LT(numkit::mbsl(0.1f, 6.0f), 0.0f);
  // For ν = 1/2 the large-argument value is exact: √(π/(2r))·e^(−r).
  EXPECT_NEAR(fn::mbsl(0.5f, 5.0f), std::sqrt(M_PI / 10.0) * std::exp(-5.0), 1e-8);
}

TEST(Mbsl, ChoiceRulePerBuild) {
  enum Pick { Series, Large, Smaller, Zero };
  struct Case {
    float nu, r;
    Pick first, second;
  };
  // For order 0.3 the second build moves from the series at r = 1 to the smaller value at 1.5 and
  // 4, then to the large-argument value at 4.5. The row 0.85, 6 pins a special case of the first
  // build: at exactly r = 6 it takes the smaller value again, while at 0.7, 5.5 it takes the
  // large-argument one.
  const Case cases[] = {
      {0.3f, 0.5f, Series, Series},    {0.3f, 1.0f, Series, Series},   {0.3f, 1.5f, Series, Smaller},
      {0.3f, 4.0f, Series, Smaller},   {0.3f, 4.5f, Series, Large},    {0.3f, 6.0f, Series, Large},
      {0.3f, 6.5f, Zero, Large},       {0.5f, 1.5f, Series, Smaller},  {0.5f, 4.5f, Series, Large},
      {0.7f, 0.5f, Smaller, Smaller},  {0.7f, 2.0f, Smaller, Smaller}, {0.7f, 2.5f, Large, Large},
      {0.7f, 5.5f, Large, Large},      {0.85f, 6.0f, Smaller, Large},  {0.7f, 7.0f, Zero, Large},
      {0.95f, 1.2f, Smaller, Smaller},
  };
  for (const Case& c : cases) {
    const auto v = numkit::detail::mbsl_values(numkit::detail::gm_table, c.nu, c.r);
    // If both candidates were equal, the checks below could not tell which one was picked, so the
    // test stops here instead of passing by accident.
    ASSERT_NE(v.mbsl1, v.mbsl2) << c.nu << ", " << c.r;
    auto value = [&](Pick p) {
      switch (p) {
        case Series:
          return v.mbsl1;
        case Large:
          return v.mbsl2;
        case Smaller:
          return std::min(v.mbsl1, v.mbsl2);
        case Zero:
          break;
      }
      return 0.0f;
    };
    EXPECT_EQ(numkit::mbsl(c.nu, c.r), value(c.first)) << "first build " << c.nu << ", " << c.r;
    EXPECT_EQ(fn::mbsl(c.nu, c.r), value(c.second)) << "second build " << c.nu << ", " << c.r;
  }
}

TEST(Mbsl, FollowsTrueBesselFunction) {
  // A few per cent is what the truncated series and the two-term expansion
  // give; a wrong factor or a swapped Γ value is far outside that.
  for (int i = 10; i <= 90; i += 5) {
    for (int j = 1; j <= 400; j += 3) {
      const float nu = i / 100.0f, r = j * 0.05f;
      const double k = std::cyl_bessel_k(static_cast<double>(nu), static_cast<double>(r));
      EXPECT_NEAR(fn::mbsl(nu, r) / k, 1.0, 0.05) << nu << ", " << r;
      // The first build is left out beyond r = 4, where its series for ν <= 0.5 drifts away: at ν
      // = 0.1, r = 6 it gives −0.00058 against a large-argument value of 0.00124.
      if (r <= 4.0f) {
        EXPECT_NEAR(numkit::mbsl(nu, r) / k, 1.0, 0.05) << nu << ", " << r;
      }
    }
  }
}

TEST(Mbsl, BadArgumentsPrintMessageAndGiveZero) {
  struct Case {
    float nu, r;
    const std::string& msg;
  };
  // In the row 0, 0 both arguments are out of range, yet only the order's message is expected: ν
  // is checked first, and a failure there ends the call.
  const Case cases[] = {
      {0.0f, 1.0f, kBadOrder}, {1.0f, 1.0f, kBadOrder},  {-0.2f, 1.0f, kBadOrder},  {kNaN, 1.0f, kBadOrder},
      {0.0f, 0.0f, kBadOrder}, {0.5f, 0.0f, kBadRadius}, {0.5f, -1.0f, kBadRadius}, {0.5f, kNaN, kBadRadius},
  };
  for (Binary mbsl : {Binary(numkit::mbsl), Binary(fn::mbsl)}) {
    for (const Case& c : cases) {
      float got = 1;
      EXPECT_EQ(printed_by([&] { got = mbsl(c.nu, c.r); }), c.msg) << c.nu << ", " << c.r;
      EXPECT_EQ(got, 0.0f);
    }
  }
}

TEST(Mbsl, ExtremeArgumentsEnd) {
  // Overflowing series terms must end the loop, tiny orders must stay in the table.
  for (Binary mbsl : {Binary(numkit::mbsl), Binary(fn::mbsl)}) {
    EXPECT_EQ(printed_by([&] {
                mbsl(0.3f, 1e30f);
                mbsl(0.3f, kInf);
                mbsl(1e-30f, 0.5f);
              }),
              "");
  }
  EXPECT_EQ(numkit::mbsl(0.3f, kInf), 0.0f);
  EXPECT_EQ(fn::mbsl(0.3f, kInf), 0.0f);
  // K_ν(50) for ν = 0.3 is about √(π/100) · e^(−50) = 3.4e-23, tiny but well inside float range,
  // so the second build, having no cut-off, must return more than 0.
  EXPECT_GT(fn::mbsl(0.3f, 50.0f), 0.0f);
}

// ---------------------------------------------------------------- psi

TEST(Psi, TruncatedSeries) {
  EXPECT_EQ(numkit::psi(1.0f), -0.5772157f);  // the first term is 0
  // The loop ends at n = 71, where the term 0.5 / (71 · 70.5) = 9.99e-5 first drops below 1e-4.
  // The terms left out sum to about −0.007, hence −1.9565 instead of the true −1.9635.
  EXPECT_NEAR(numkit::psi(0.5f), -1.9565f, 1e-4f);
  EXPECT_NEAR(numkit::psi(0.9f), -0.7518f, 1e-4f);
  // The cut-off leaves it within about 0.01 of the true digamma value:
  // above it for x < 1 (negative terms cut), below it for x > 1.
  struct Case {
    float x;
    double exact;
  };
  const Case cases[] = {
      {0.3f, -3.5025242}, {0.5f, -1.9635100}, {0.9f, -0.7549269}, {1.5f, 0.0364900}, {2.0f, 0.4227843}};
  for (const Case& c : cases) {
    const float got = numkit::psi(c.x);
    // x = 2 comes closest to the bound: its terms are 1/(n(n + 1)), the loop ends at n = 100 with
    // 1/10100, and the terms left out sum to 1/101, about 0.0099.
    EXPECT_LT(std::fabs(got - c.exact), 0.011) << c.x;
    EXPECT_EQ(got > c.exact, c.x < 1.0f) << c.x;
  }
}

TEST(Psi, NonFiniteArgumentsEnd) {
  EXPECT_TRUE(std::isnan(numkit::psi(kNaN)));
  EXPECT_EQ(numkit::psi(kInf), kInf);
  EXPECT_TRUE(std::isnan(numkit::psi(-kInf)));
  // The first term is −1 / (1 · 0) = −∞. The sum stays there while the later terms, −1/(n(n − 1)),
  // shrink until the loop ends.
  EXPECT_EQ(numkit::psi(0.0f), -kInf);
}

// ---------------------------------------------------------------- LU

namespace {

// Column-major np × np block, filled from rows given in reading order.
std::vector<float> by_columns(int n, int np, std::initializer_list<float> rows, float fill = 0.0f) {
  std::vector<float> m(static_cast<size_t>(np * np), fill);
  // Reads row by row but stores by columns: with n = np = 2, {2, 1, 4, 3} is laid out as 2, 4, 1,
  // 3. rows must hold n · n values, since the iterator is not checked; elements outside the n × n
  // block keep fill.
  auto it = rows.begin();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i + j * np] = *it++;
  return m;
}

}  // namespace

TEST(Lu, IdentityInvertsToItself) {
  auto a = by_columns(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  const auto id = a;
  std::vector<float> y(9, 7.0f);
  int indx[3];
  float d = 0;
  auto f = a;
  numkit::ludcmp(f.data(), 3, 3, indx, d);
  EXPECT_EQ(d, 1.0f);
  EXPECT_EQ(std::vector<int>(indx, indx + 3), (std::vector<int>{1, 2, 3}));
  numkit::lu_matinv(a.data(), y.data(), 3, 3, indx);
  EXPECT_EQ(y, id);
}

TEST(Lu, ExchangeAndTieRule) {
  struct Case {
    std::initializer_list<float> a;
    int first_pivot;
    float d;
    std::initializer_list<float> inv;
  };
  // Second case traced: the exchange puts 4 3 on top, the multiplier is 2/4 = 0.5 and the last
  // pivot 1 − 0.5 · 3 = −0.5. The determinant is d times the pivots, −1 · 4 · (−0.5) = 2, which
  // matches 2 · 3 − 1 · 4.
  const Case cases[] = {
      {{0, 1, 1, 0}, 2, -1.0f, {0, 1, 1, 0}},          // exchange rows 1 and 2
      {{2, 1, 4, 3}, 2, -1.0f, {1.5f, -0.5f, -2, 1}},  // 2/2 = 4/4: the later row wins
      {{4, 3, 2, 1}, 2, -1.0f, {-0.5f, 1.5f, 1, -2}},  // 4/4 = 2/2: still the later row
  };
  for (const Case& c : cases) {
    auto a = by_columns(2, 2, c.a);
    const auto want = by_columns(2, 2, c.inv);
    int indx[2];
    float d = 0;
    auto f = a;
    numkit::ludcmp(f.data(), 2, 2, indx, d);
    EXPECT_EQ(indx[0], c.first_pivot);
    EXPECT_EQ(d, c.d);
    std::vector<float> y(4);
    numkit::lu_matinv(a.data(), y.data(), 2, 2, indx);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(y[k], want[k]) << k;
  }
}

TEST(Lu, OnlyTheLeadingBlockIsTouched) {
  const float s = -99.0f;
  // The guard value fills what lies outside the leading 2 × 2 block. With leading dimension 4 the
  // second column starts at index 4, which is why the inverse is read from y[0], y[1], y[4] and
  // y[5] below.
  auto a = by_columns(2, 4, {2, 1, 4, 3}, s);
  std::vector<float> y(16, s);
  int indx[2];
  numkit::lu_matinv(a.data(), y.data(), 2, 4, indx);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      if (i < 2 && j < 2) continue;
      EXPECT_EQ(a[i + 4 * j], s) << i << "," << j;
      EXPECT_EQ(y[i + 4 * j], s) << i << "," << j;
    }
  EXPECT_FLOAT_EQ(y[0], 1.5f);
  EXPECT_FLOAT_EQ(y[1], -2.0f);
  EXPECT_FLOAT_EQ(y[4], -0.5f);
  EXPECT_FLOAT_EQ(y[5], 1.0f);
}

TEST(Lu, SingularMatrixGetsTinyPivot) {
  // The second row is twice the first. Scaled candidates tie at 0.5, so the rows are exchanged;
  // the last pivot becomes 2 − 0.5 · 4 = 0 and is replaced by 1e-20. Dividing by it gives entries
  // between 5e19 and 2e20 in magnitude, still finite in float.
  auto a = by_columns(2, 2, {1, 2, 2, 4});
  auto f = a;
  int indx[2];
  float d;
  numkit::ludcmp(f.data(), 2, 2, indx, d);
  EXPECT_EQ(f[1 + 2 * 1], 1e-20f);
  std::vector<float> y(4);
  numkit::lu_matinv(a.data(), y.data(), 2, 2, indx);
  for (float v : y) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(std::fabs(v), 1e19f);
  }
}

TEST(Lu, InverseOfFourByFourAndSolve) {
  // A normal matrix as fitgram builds it: symmetric, positive definite.
  auto a = by_columns(4, 4, {10, 2, 3, 1, 2, 8, 1, 0.5f, 3, 1, 9, 2, 1, 0.5f, 2, 7});
  const auto orig = a;
  std::vector<float> y(16);
  int indx[4];
  numkit::lu_matinv(a.data(), y.data(), 4, 4, indx);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += orig[i + 4 * k] * y[k + 4 * j];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6f) << i << "," << j;
    }
  // A right-hand side with leading zeros (skipped by the forward pass).
  float b[4] = {0, 0, 1, 0};
  // a and indx still hold the factors and pivots left by lu_matinv, so no new ludcmp call is
  // needed. b is the third unit vector, so the solution must be the third column of the inverse.
  numkit::lubksb(a.data(), 4, 4, indx, b);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(b[k], y[k + 4 * 2]);
}

TEST(Lu, OrderAboveFiveHundredDoesNotOverrun) {
  const int n = 520;
  std::vector<float> a(static_cast<size_t>(n) * n, 0.0f);
  // Upper bidiagonal matrix: 2 to 8 on the diagonal, ones just above it. With only zeros below the
  // diagonal no rows are exchanged and the matrix is its own U. n = 520 exceeds the 500 static
  // scale factors, so ludcmp allocates its buffer.
  for (int i = 0; i < n; ++i) {
    a[i + static_cast<size_t>(i) * n] = 2.0f + static_cast<float>(i % 7);
    if (i + 1 < n) a[i + static_cast<size_t>(i + 1) * n] = 1.0f;
  }
  const auto orig = a;
  std::vector<int> indx(n);
  float d;
  numkit::ludcmp(a.data(), n, n, indx.data(), d);
  std::vector<float> b(n, 1.0f);
  numkit::lubksb(a.data(), n, n, indx.data(), b.data());
  for (int i = 0; i < n; ++i) {
    float s = orig[i + static_cast<size_t>(i) * n] * b[i];
    if (i + 1 < n) s += b[i + 1];
    EXPECT_NEAR(s, 1.0f, 1e-5f) << i;
  }
}

// ---------------------------------------------------------------- small routines

TEST(Text, LenbBothCopies) {
  struct Case {
    const char* text;
    int len;
    int want;
  };
  const Case cases[] = {
      {"abc       ", 10, 3}, {"          ", 10, 0}, {"abcdefghij", 10, 10}, {"  a       ", 10, 3}, {"", 0, 0},
      {"ab\t", 3, 3},        {"abc", -4, 0},        {"ab cd  ", 7, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numkit::lenb(c.text, c.len), c.want) << '"' << c.text << '"';
    EXPECT_EQ(fn::lenb(c.text, c.len), c.want) << '"' << c.text << '"';
  }
}

TEST(Text, Lens) {
  struct Case {
    const char* text;
    int len;
    int want;
  };
  // The expected values are the 1-based position of the first character that is not a blank, or
  // len + 1 when there is none: five blanks give 6, an empty field 1.
  const Case cases[] = {
      {"  a  ", 5, 3}, {"     ", 5, 6}, {"a    ", 5, 1}, {"\t a", 3, 1}, {"", 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(fn::lens(c.text, c.len), c.want) << '"' << c.text << '"';
}

TEST(Prime7, Table) {
  struct Case {
    int n;
    bool want;
  };
  // True is expected for positive numbers with no prime factor above 7, including 1. 16777215 = 3²
  // · 5 · 7 · 13 · 17 · 241 fails only after the small factors are divided out.
  const Case cases[] = {
      {1, true},
      {2, true},
      {360, true},
      {210, true},
      {11, false},
      {22, false},
      {49, true},
      {1048576, true},
      {-8, false},
      {0, false},
      {77, false},
      {121, false},
      {5 * 5 * 5 * 13, false},
      {16777215, false},
      {2 * 3 * 5 * 7 * 7 * 3 * 2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(fn::prime7(c.n), c.want) << c.n;
}

TEST(Hermite, NormalDensityAndCorrections) {
  const float peak = 0.39894f;
  EXPECT_NEAR(fn::hermite(0.0f, 0.0f, 3.0f), peak, 1e-5f);
  for (float x = -4.0f; x <= 4.0f; x += 0.25f)
    EXPECT_NEAR(fn::hermite(x, 0.0f, 3.0f), std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI), 1e-6) << x;
  // The skewness term is proportional to He3(x) = x³ − 3x, which is 0 at x = 0, so a3 must not
  // change the peak at all.
  for (float a3 : {-2.0f, 0.5f, 3.0f}) EXPECT_EQ(fn::hermite(0.0f, a3, 3.0f), fn::hermite(0.0f, 0.0f, 3.0f));
  // The kurtosis term is (a4 − 3)/24 · He4(x), and He4(0) = 3 turns it into (a4 − 3)/8: a4 = 9
  // multiplies the peak by 1.75.
  for (float a4 : {1.0f, 4.5f, 9.0f})
    EXPECT_NEAR(fn::hermite(0.0f, 0.0f, a4), (1.0f + (a4 - 3.0f) / 8.0f) * peak, 1e-5f) << a4;
  // He3(1) = −2: skewness moves mass, and may push the density below 0.
  EXPECT_NEAR(fn::hermite(1.0f, 0.6f, 3.0f), (1.0f - 0.2f) * 0.2419707f, 1e-6f);
  EXPECT_LT(fn::hermite(1.0f, 6.0f, 3.0f), 0.0f);
}

// ---------------------------------------------------------------- grid files

namespace {

// Gives each test an empty directory named after the seed and the test, so tests in one run do not
// share files. Leftovers of the same name are removed first, and the directory goes again after
// the test.
class GridFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("numkit_grid_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  static std::vector<unsigned char> bytes_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static numkit::GridHeader sample_header(int32_t nx, int32_t ny) {
    numkit::GridHeader h;
    // Fills every byte with a known pattern before the setters run, so bytes that no setter
    // touches can be checked too; filling afterwards would wipe the fields.
    for (size_t i = 0; i < sizeof h.bytes; ++i) h.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    h.set_nx(nx);
    h.set_ny(ny);
    h.set_node_offset(1);
    h.set_double(numkit::GridHeader::kXMin, 1.0);
    h.set_double(numkit::GridHeader::kZAddOffset, -2.5);
    std::memcpy(h.bytes + numkit::GridHeader::kTitle, "sediment\0", 9);
    return h;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(GridFiles, RoundTripIsBigEndianOnDisk) {
  const auto h = sample_header(3, 2);
  const float v[6] = {1.5f, -2.0f, 0.0f, 1e-3f, 3e7f, -0.0f};
  const std::string p = path("g.grd");
  ASSERT_EQ(numkit::bin_write_grd(p.c_str(), &h, v), 6);

  const auto file = bytes_of(p);
  // 896 header bytes plus 6 · 4 for the values; the last value therefore starts at 896 + 5 · 4 =
  // 916.
  ASSERT_EQ(file.size(), 920u);
  const std::vector<unsigned char> head(file.begin(), file.begin() + 16);
  EXPECT_EQ(std::vector<unsigned char>(head.begin(), head.begin() + 12),
            (std::vector<unsigned char>{0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1}));
  // These four bytes lie between the three integers and the first double at 16, and must reach the
  // file unswapped.
  for (int i = 12; i < 16; ++i) EXPECT_EQ(file[i], h.bytes[i]) << "alignment byte " << i;
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 16, file.begin() + 24),
            (std::vector<unsigned char>{0x3f, 0xf0, 0, 0, 0, 0, 0, 0}));  // x_min 1.0
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 88, file.begin() + 96),
            (std::vector<unsigned char>{0xc0, 0x04, 0, 0, 0, 0, 0, 0}));  // z_add_offset -2.5
  EXPECT_EQ(0, std::memcmp(file.data() + 96, h.bytes + 96, 896 - 96)) << "text fields";
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 896, file.begin() + 904),
            (std::vector<unsigned char>{0x3f, 0xc0, 0, 0, 0xc0, 0, 0, 0}));  // 1.5, -2
  EXPECT_EQ(file[916], 0x80);                                                // -0.0 keeps its sign bit

  numkit::GridHeader back;
  float w[6] = {};
  ASSERT_EQ(numkit::bin_read_grd(p.c_str(), &back, w), 6);
  EXPECT_EQ(0, std::memcmp(back.bytes, h.bytes, 896));
  EXPECT_EQ(back.nx(), 3);
  EXPECT_EQ(back.get_double(numkit::GridHeader::kZAddOffset), -2.5);
  // Compared as bytes because −0.0 == 0.0 would hide a lost sign.
  EXPECT_EQ(0, std::memcmp(w, v, sizeof v));
}

TEST_F(GridFiles, EmptyGridIsHeaderAlone) {
  for (auto [nx, ny] : {std::pair{0, 5}, std::pair{4, 0}}) {
    const auto h = sample_header(nx, ny);
    const std::string p = path("e.grd");
    float v[1] = {42.0f};
    EXPECT_EQ(numkit::bin_write_grd(p.c_str(), &h, v), 0);
    EXPECT_EQ(fs::file_size(p), 896u);
    numkit::GridHeader back;
    EXPECT_EQ(numkit::bin_read_grd(p.c_str(), &back, v), 0);
    EXPECT_EQ(v[0], 42.0f);
    EXPECT_EQ(back.ny(), ny);
  }
}

TEST_F(GridFiles, ShortFileKeepsRestOfArray) {
  const auto h = sample_header(3, 2);
  const float v[6] = {1, 2, 3, 4, 5, 6};
  const std::string p = path("s.grd");
  ASSERT_EQ(numkit::bin_write_grd(p.c_str(), &h, v), 6);
  fs::resize_file(p, 896 + 4 * 4 + 2);  // four whole values and half of one
  float w[6] = {-1, -1, -1, -1, -1, -1};
  numkit::GridHeader back;
  EXPECT_EQ(numkit::bin_read_grd(p.c_str(), &back, w), 4);
  EXPECT_EQ(std::vector<float>(w, w + 6), (std::vector<float>{1, 2, 3, 4, -1, -1}));

  fs::resize_file(p, 100);  // not even a header: nothing changes
  // back holds the header from the successful read above; 77 marks it, so a write by the failing
  // call would show.
  back.set_nx(77);
  EXPECT_LT(numkit::bin_read_grd(p.c_str(), &back, w), 0);
  EXPECT_EQ(back.nx(), 77);
}

TEST_F(GridFiles, UnopenablePathReadsAndWritesNothing) {
  const std::string p = path("no/such/dir/g.grd");
  auto h = sample_header(3, 2);
  const auto before = h;
  float v[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_LT(numkit::bin_read_grd(p.c_str(), &h, v), 0);
  EXPECT_EQ(0, std::memcmp(h.bytes, before.bytes, 896));
  EXPECT_EQ(v[0], 9.0f);
  EXPECT_LT(numkit::bin_write_grd(p.c_str(), &h, v), 0);
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(GridFiles, BadSizesTouchNothing) {
  const std::string p = path("b.grd");
  const float v[2] = {1, 2};
  { std::ofstream(p) << "keep me"; }
  // 65536 · 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would then pass for an empty
  // grid.
  for (auto [nx, ny] : {std::pair{-1, 5}, std::pair{65536, 65536}, std::pair{5, -2}}) {
    const auto h = sample_header(nx, ny);
    EXPECT_LT(numkit::bin_write_grd(p.c_str(), &h, v), 0) << nx << " x " << ny;
    // Still the 7 bytes of "keep me": the sizes must be rejected before the file is opened for
    // writing, which would empty it.
    EXPECT_EQ(fs::file_size(p), 7u);
  }
  // A file whose header promises more than 32 bits' worth.
  const auto big = sample_header(100000, 100000);
  {
    std::ofstream out(p, std::ios::binary);
    auto disk = big;
    // Built by hand because the writer refuses such sizes. Reversing nx and ny gives the file's
    // big-endian order on a little-endian host.
    std::reverse(disk.bytes, disk.bytes + 4);
    std::reverse(disk.bytes + 4, disk.bytes + 8);
    out.write(reinterpret_cast<const char*>(disk.bytes), 896);
    out.write("\0\0\0\0", 4);
  }
  numkit::GridHeader back;
  float w[1] = {5.0f};
  EXPECT_LT(numkit::bin_read_grd(p.c_str(), &back, w), 0);
  // Unlike a file too short for its header, this one delivers the header although the call fails;
  // only the values stay untouched.
  EXPECT_EQ(back.nx(), 100000);
  EXPECT_EQ(w[0], 5.0f);
}

TEST_F(GridFiles, FixedFieldEntriesAndReplacement) {
  const std::string p = path("f.grd");
  // A blank-padded field with a zero byte after the name; the length is ignored.
  std::string field = p + '\0' + std::string(20, ' ');
  const auto big = sample_header(4, 4);
  const float v[16] = {};
  ASSERT_EQ(numkit::bin_write_grd_(field.c_str(), &big, v, static_cast<int>(field.size())), 16);
  const auto small = sample_header(1, 2);
  const float s[2] = {7, 8};
  ASSERT_EQ(numkit::bin_write_grd_(field.c_str(), &small, s, 3), 2);
  // 896 + 2 · 4 bytes; the earlier 4 × 4 grid took 960, and its tail would remain if the file were
  // not truncated.
  EXPECT_EQ(fs::file_size(p), 904u);  // replaced, not overwritten in place
  numkit::GridHeader back;
  float w[2];
  EXPECT_EQ(numkit::bin_read_grd_(field.c_str(), &back, w, 0), 2);
  EXPECT_EQ(w[1], 8.0f);
}
