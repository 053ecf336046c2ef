/*
 * Checks node counts and last-node edges for typed regions and spacings, then the refusals,
 * matching each message by a fragment.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "console/failure.h"
#include "grid/nodes.h"

namespace sv {
namespace {

TEST(Layout, FollowsGmtsGridlineRule) {
  struct Case {
    const char* region;
    const char* spacing;
    int64_t nx, ny;
    double e, n;
  };
  // For "1m" over 11 by 17 degrees the counts are 11*60 + 1 = 661 and 17*60 + 1 = 1021; "30s" over
  // one degree gives 120 + 1 = 121.
  const Case cases[] = {
      {"0/1/0/1", "0.25", 5, 5, 1, 1},                 // divides: the edges are nodes
      {"0/1/0/1", "0.3", 4, 4, 0.9, 0.9},              // does not: the last node inside
      {"-127/-116/32/49", "1m", 661, 1021, -116, 49},  // arc minutes
      {"0/1/0/0.5", "30s/0.1", 121, 6, 1, 0.5},        // seconds, and DX/DY
      {"0/1/0/1", "0.33333", 4, 4, 0.99999, 0.99999},  // within 1e-4 of a spacing
  };
  for (const Case& c : cases) {
    const NodeLayout l = node_layout(parse_region(c.region), parse_spacing(c.spacing));
    EXPECT_EQ(l.nx, c.nx) << c.region << " " << c.spacing;
    EXPECT_EQ(l.ny, c.ny) << c.region << " " << c.spacing;
    // The edge is recomputed as west plus a multiple of the spacing, so rounding rules out an
    // exact comparison.
    EXPECT_NEAR(l.region.e, c.e, 1e-9) << c.spacing;
    EXPECT_NEAR(l.region.n, c.n, 1e-9) << c.spacing;
  }
  // One second over the globe asks for about 8.4e11 nodes; spacing 2 over one degree leaves a
  // single node each way.
  const std::pair<std::function<void()>, const char*> bad[] = {
      {[] { parse_spacing("0"); }, "not a positive spacing"},
      {[] { parse_spacing("-1m"); }, "not a positive spacing"},
      {[] { parse_spacing("1x"); }, "not a positive spacing"},
      {[] { node_layout(parse_region("0/360/-90/90"), parse_spacing("1s")); }, "at most 1e+08"},
      {[] { node_layout(parse_region("0/1/0/1"), parse_spacing("2")); }, "two nodes each way"},
  };
  for (const auto& [f, says] : bad) {
    try {
      f();
      ADD_FAILURE() << says;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sv
