#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "samples/depth_line.h"

namespace sv::samples {
namespace {

TEST(Trend, TheLeastSquaresLineIsRemoved) {
  const std::vector<int32_t> depth{100, 300, 700, 1500, 2200};
  std::vector<float> gs;
  for (int32_t d : depth) gs.push_back(static_cast<float>(1.8 + 0.0011 * d));
  const Line l = fit_line(depth, gs);
  EXPECT_NEAR(l.a, 1.8, 1e-6);
  EXPECT_NEAR(l.b, 0.0011, 1e-9);
  // Residuals of a line with scatter sum to zero and are uncorrelated with depth.
  std::vector<float> r{2.0f, 2.5f, 2.1f, 3.9f, 4.4f};
  remove_line(depth, r);
  double s = 0, sd = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    s += r[i];
    sd += r[i] * (depth[i] - 960.0);
  }
  EXPECT_NEAR(s, 0.0, 1e-5);
  EXPECT_NEAR(sd, 0.0, 1e-2);
  // One depth for all: only the mean goes.
  const std::vector<int32_t> flat{50, 50, 50};
  std::vector<float> g{1, 2, 6};
  remove_line(flat, g);
  EXPECT_EQ(g, (std::vector<float>{-2, -1, 3}));
}

}  // namespace
}  // namespace sv::samples
