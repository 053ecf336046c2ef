#include <gtest/gtest.h>

#include <cmath>

#include "gridkrig/boxes.h"

using namespace sv::gridkrig;

TEST(BoxGrid, SizeAndAssignmentAtTheEdges) {
  const BoxGrid g;
  EXPECT_EQ(g.nbcols, 231);
  EXPECT_EQ(g.nbrows, 116);
  struct Case {
    double x, y;
    bool inside;
    int32_t c, r;
  };
  const Case cases[] = {
      {-73.9, 39.95, true, 1, 1},
      {-73.905, 39.95, true, 1, 1},  // west of xmin: truncation towards zero keeps column 1
      {-73.9, 39.945, true, 1, 1},
      {-73.885, 39.95, true, 2, 1},  // 0.015 east of xmin
      {-73.9, 39.965, true, 1, 2},
      {-73.915, 39.95, false, 0, 0},  // more than one box west
      {-73.9, 39.935, false, 0, 0},
      {-71.6, 41.105, true, 231, 116},
      {-71.595, 41.1, true, 231, 115},  // 41.1 in single precision lies just below the last row
      {-71.585, 41.1, false, 0, 0},
      {-71.6, 41.115, false, 0, 0},
      {-72.5, 40.5, true, 141, 56},
      {NAN, 40.5, false, 0, 0},
      {-72.5, INFINITY, false, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t ib = 0, jb = 0;
    const bool in = g.box_of(static_cast<float>(c.x), static_cast<float>(c.y), ib, jb);
    EXPECT_EQ(in, c.inside) << c.x << " " << c.y;
    if (in && c.inside) {
      EXPECT_EQ(ib, c.c) << c.x << " " << c.y;
      EXPECT_EQ(jb, c.r) << c.x << " " << c.y;
    }
  }
}

namespace {

// Samples given by box and offset within it (in box widths), visited in order.
struct World {
  BoxGrid grid;
  std::vector<float> x, y;
  std::vector<int32_t> ib, jb;
  int32_t add(int32_t c, int32_t r, double fx = 0.5, double fy = 0.5) {
    x.push_back(static_cast<float>(BoxGrid::xmin + (c - 1 + fx) * BoxGrid::bint));
    y.push_back(static_cast<float>(BoxGrid::ymin + (r - 1 + fy) * BoxGrid::bint));
    int32_t bc, br;
    EXPECT_TRUE(grid.box_of(x.back(), y.back(), bc, br));
    EXPECT_EQ(bc, c);
    EXPECT_EQ(br, r);
    ib.push_back(bc);
    jb.push_back(br);
    return static_cast<int32_t>(x.size()) - 1;
  }
  int32_t add_at(float xs, float ys) {
    int32_t bc = 0, br = 0;
    EXPECT_TRUE(grid.box_of(xs, ys, bc, br));
    x.push_back(xs), y.push_back(ys), ib.push_back(bc), jb.push_back(br);
    return static_cast<int32_t>(x.size()) - 1;
  }
  // Visits `visited` in order, then searches for the neighbours of p.
  std::vector<int32_t> search(int32_t p, int32_t nkrig, const std::vector<int32_t>& visited) {
    BoxTable t(grid, ib, jb, x, y);
    t.clear();
    for (int32_t q : visited) t.insert(q);
    Search ws;
    std::vector<int32_t> ikrig(nkrig), plain(nkrig);
    neighbours(p, nkrig, t, ib, jb, x, y, ws, plain.data(), true);
    neighbours(p, nkrig, t, ib, jb, x, y, ws, ikrig.data(), false);
    EXPECT_EQ(ikrig, plain) << "the two ways of choosing disagree";
    last_count = ws.isearch.size();
    return ikrig;
  }
  size_t last_count = 0;
};

}  // namespace

TEST(Neighbours, FirstSweepIsOwnBoxAndRingOne) {
  World w;
  const int32_t p = w.add(100, 50, 0.9, 0.5);
  const int32_t a = w.add(100, 50, 0.1, 0.5);   // own box, 0.8 box widths away
  const int32_t b = w.add(99, 49, 0.0, 0.0);    // ring 1 corner, far
  const int32_t c = w.add(102, 50, 0.05, 0.5);  // ring 2, nearer than b
  const int32_t e = w.add(101, 51, 0.5, 0.5);   // ring 1, farther than c
  // Own box and ring 1 give three candidates, enough for two or three, so
  // ring 2 is never looked at although c in it is the second nearest.
  EXPECT_EQ(w.search(p, 2, {a, b, c, e}), (std::vector<int32_t>{a, e}));
  EXPECT_EQ(w.last_count, 3u);
  EXPECT_EQ(w.search(p, 3, {a, b, c, e}), (std::vector<int32_t>{a, e, b}));
  // Four wanted: ring 2 is swept too, and c takes its place.
  EXPECT_EQ(w.search(p, 4, {a, b, c, e}), (std::vector<int32_t>{a, c, e, b}));
  EXPECT_EQ(w.last_count, 4u);
}

TEST(Neighbours, RowTwoFindsRowOneInTheFirstSweep) {
  World w;
  const int32_t p = w.add(50, 2);
  const int32_t a = w.add(49, 1), b = w.add(51, 1, 0.9, 0.1);
  EXPECT_EQ(w.search(p, 2, {b, a}), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(w.last_count, 2u);
}

TEST(Neighbours, CornerBoxWidensUntilTheRingThatReachesTheSamples) {
  World w;
  const int32_t p = w.add(1, 1);
  const int32_t a = w.add(6, 3), b = w.add(4, 6), far = w.add(9, 9);
  EXPECT_EQ(w.search(p, 2, {far, a, b}), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(w.last_count, 2u);  // ring 5 holds both; ring 8 is not reached
  // Far in the opposite corner: the sweeps cross the whole grid.
  World v;
  const int32_t q = v.add(1, 1);
  const int32_t s = v.add(231, 116), t = v.add(230, 116);
  EXPECT_EQ(v.search(q, 2, {s, t}), (std::vector<int32_t>{t, s}));
}

TEST(Neighbours, EqualDistancesGoToTheCandidateCollectedFirst) {
  World w;
  const int32_t p = w.add(100, 50, 0.5, 0.5);
  // Mirror images across p's row, exact in single precision: the same degree distance.
  const float d = 0.0078125f;
  const int32_t south = w.add_at(w.x[p], w.y[p] - d), north = w.add_at(w.x[p], w.y[p] + d);
  ASSERT_EQ(w.jb[south], w.jb[p] - 1);
  ASSERT_EQ(w.jb[north], w.jb[p] + 1);
  ASSERT_EQ(w.y[p] - w.y[south], w.y[north] - w.y[p]);
  // Row jb - 1 is collected before row jb + 1, whatever the visiting order.
  EXPECT_EQ(w.search(p, 2, {north, south}), (std::vector<int32_t>{south, north}));
  // Within one box, the order of the visits decides.
  const int32_t a = w.add_at(w.x[p] - d / 4, w.y[p]), b = w.add_at(w.x[p] + d / 4, w.y[p]);
  ASSERT_EQ(w.ib[a], w.ib[p]);
  ASSERT_EQ(w.ib[b], w.ib[p]);
  ASSERT_EQ(w.x[p] - w.x[a], w.x[b] - w.x[p]);
  EXPECT_EQ(w.search(p, 2, {b, a}), (std::vector<int32_t>{b, a}));
  EXPECT_EQ(w.search(p, 2, {a, b}), (std::vector<int32_t>{a, b}));
}

TEST(BoxTable, HoldsManySamplesInOneBoxAndClears) {
  World w;
  std::vector<int32_t> all;
  for (int q = 0; q < 250; ++q) all.push_back(w.add(7, 7, 0.002 * (q + 1), 0.5));
  BoxTable t(w.grid, w.ib, w.jb, w.x, w.y);
  t.clear();
  for (int32_t q : all) t.insert(q);
  ASSERT_EQ(t.nrsbox(7, 7), 250);
  for (int q = 0; q < 250; ++q) EXPECT_EQ(t.irsbox(7, 7)[q], all[q]);
  t.clear();
  EXPECT_EQ(t.nrsbox(7, 7), 0);
  t.insert(all[3]);
  EXPECT_EQ(t.nrsbox(7, 7), 1);
  EXPECT_EQ(t.irsbox(7, 7)[0], all[3]);
}
