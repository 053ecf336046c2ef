#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "../draw.h"
#include "../region.h"
#include "console/failure.h"

using namespace sv::mapgram;

TEST(Region, DataRegionHoldsEverySampleWithAMarginOnRoundEdges) {
  const struct {
    std::vector<double> lon, lat;
  } cases[] = {
      {{-122.31864, -118.2, -126.9}, {36.51329, 48.7, 32.01}},
      {{-72.5}, {40.5}},                // one sample still makes a map
      {{10, 10.001}, {84.99, 84.999}},  // within Mercator's reach the edge stops short of the pole
      {{10, 40}, {88, 89.99}},          // beyond it, the region reaches the pole
      {{-20, 20}, {-90, -86}},
      {{-179.9, 179.9}, {-10, 10}},                // across 180 degrees
      {{350, 355, 5}, {0, 1, 2}},                  // across 0, written 0 to 360
      {{-180, -90, 0, 90, 179}, {0, 1, 2, 3, 4}},  // all round the globe
      {{-150, -30, 90}, {86, 87, 88}},             // round a pole: a disc
  };
  for (const auto& c : cases) {
    Points p;
    p.lon = c.lon;
    p.lat = c.lat;
    p.value.assign(c.lon.size(), 1.0);
    const Region r = data_region(p);
    SCOPED_TRACE(region_text(r));
    EXPECT_EQ(check_region(region_text(r)), "");
    for (size_t i = 0; i < c.lon.size(); ++i) {
      EXPECT_TRUE(contains(r, c.lon[i], c.lat[i])) << c.lon[i] << " " << c.lat[i];
      const double x = c.lon[i] - 360 * std::floor((c.lon[i] - r.w) / 360);  // as the map draws it
      EXPECT_GT(x, r.w);
      EXPECT_LT(x, r.e);
      if (c.lat[i] < kMaxLat - 0.05 || beyond_mercator(r)) {
        EXPECT_LE(c.lat[i], r.n);
        EXPECT_GE(c.lat[i], r.s);
      }
    }
    if (r.e - r.w < 360) {
      for (double edge : {r.w, r.e, r.s, r.n}) EXPECT_NEAR(edge * 10, std::round(edge * 10), 1e-9);
    }
  }
}

TEST(Region, KeepsTheSamplesInsideWhicheverWayLongitudesAreWritten) {
  Points p;
  p.lon = {-122, -110, -122, 238};
  p.lat = {40, 40, 20, 41};
  p.value = {1, 2, 3, 4};
  Points q = p;
  EXPECT_EQ(keep_inside(q, parse_region("230/245/30/45")), 2);
  EXPECT_EQ(q.value, (std::vector<double>{1, 4}));
  EXPECT_EQ(q.lon, (std::vector<double>{238, 238}));  // as the region writes them
  q = p;
  EXPECT_EQ(keep_inside(q, parse_region("-130/-115/30/45")), 2);
  EXPECT_EQ(q.lon, (std::vector<double>{-122, -122}));
  q = p;
  EXPECT_EQ(keep_inside(q, parse_region("0/10/0/10")), 4);
  EXPECT_TRUE(q.lon.empty() && q.lat.empty() && q.value.empty());
  {
    Points round;
    round.lon = {-150, -30, 90};
    round.lat = {86, 87, 88};
    EXPECT_EQ(region_text(data_region(round)), "-210/150/85.9/88.1");
  }
  // Near a pole the samples' own region holds them all.
  for (double lat : {89.0, -89.0, 90.0}) {
    q = p;
    q.lat.assign(q.lon.size(), lat);
    const Region r = data_region(q);
    EXPECT_EQ(check_region(region_text(r)), "") << region_text(r);
    EXPECT_EQ(keep_inside(q, r), 0) << region_text(r);
  }
  // Across 180 degrees: the samples west of it are drawn east of 180.
  q = p;
  q.lon = {179.95, -179.95, 179.99, -179.99};
  EXPECT_EQ(keep_inside(q, parse_region("179.8/180.2/0/50")), 0);
  EXPECT_EQ(q.lon, (std::vector<double>{179.95, -179.95 + 360, 179.99, -179.99 + 360}));
}

TEST(Region, LongitudesTakeTheNarrowerWayRound) {
  const struct {
    std::vector<double> lon;
    const char* region;
  } cases[] = {
      {{179.95, -179.95}, "179.8/180.2/-17.1/-16.9"},  // 0.1 degrees apart across 180, not 359.9
      {{170, -175, 178}, "169.2/185.8/-17.1/-16.9"},
      {{-122, -118}, "-122.2/-117.8/-17.1/-16.9"},  // no wider than 180: the samples' own span
      {{0, 170}, "-8.5/178.5/-17.1/-16.9"},         // 170 one way, 190 the other
      {{-90, 90}, "-99/99/-17.1/-16.9"},            // 180 either way: the samples' own
      {{350, 10}, "-11/11/-17.1/-16.9"},            // written 0 to 360, across 0
      {{-200, 100}, "97/163/-17.1/-16.9"},          // beyond a half turn west
  };
  for (const auto& c : cases) {
    Points p;
    p.lon = c.lon;
    p.lat.assign(c.lon.size(), -17);
    p.value.assign(c.lon.size(), 1.0);
    EXPECT_EQ(region_text(data_region(p)), c.region) << c.lon[0] << " " << c.lon[1];
  }
}

TEST(Layout, MercatorMapFitsThePageWhateverItsShape) {
  for (const char* text :
       {"-127/-116/32/49", "-74/-71.7/39.9/41.1", "-180/180/-80/80", "0/100/0/1", "0/2/0/20", "-180/180/60/90",
        "8.5/41.5/87.9/90", "179.9/180.1/-17.1/-16.9", "94.5/215.5/87.9/88.6", "-180/180/-90/90"}) {
    SCOPED_TRACE(text);
    const Region r = parse_region(text);
    const Layout l = layout(r);
    EXPECT_GT(l.width, 0.5);
    EXPECT_GT(l.x, 0.9);  // room for the latitude annotations
    EXPECT_NEAR(l.x + l.width / 2, kPageWidth / 2, 1e-9);
    EXPECT_GT(l.y, 1.2);                           // room for the colour bar
    EXPECT_LT(l.y + l.height, kPageHeight - 1.0);  // and for the title
    // Mercator: height over width is the stretched latitude span over the
    // longitude span; beyond its reach, the plain latitude span.
    auto y = [](double lat) { return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)); };
    if (r.n <= kMaxLat && r.s >= -kMaxLat) {
      EXPECT_NEAR(l.height / l.width, (y(r.n) - y(r.s)) / ((r.e - r.w) * std::numbers::pi / 180), 1e-9);
    }
  }
}

TEST(Layout, BeyondMercatorsReachTheMapTurnsPolar) {
  const struct {
    const char* region;
    const char* projection;
    double ratio;  // height over width of the box round the map
  } cases[] = {
      {"-180/180/60/90", "-JS0/90/5i", 1.0},  // a disc round the pole
      {"-180/180/-90/-70", "-JS0/-90/5i", 1.0},
      {"0/180/80/90", "-JS90/90/5i", 0.5},             // half a disc
      {"-45/45/80/90", "-JS0/90/5i", std::sqrt(0.5)},  // a quarter, point at the pole
      {"-180/180/-90/90", "-JQ5i", 0.5},               // both poles: cylindrical equidistant
      {"0/100/-10/90", "-JQ5i", 1.0},                  // beyond the equator
      {"-127/-116/32/85", "-JM5i", 0},                 // within reach: Mercator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    const Region r = parse_region(c.region);
    EXPECT_EQ(projection_option(r, 5), c.projection);
    const Layout l = layout(r);
    if (c.ratio > 0) {
      EXPECT_NEAR(l.height / l.width, c.ratio, 1e-12);
    }
  }
}

TEST(Drawing, TextReachesThePageAsTyped) {
  EXPECT_EQ(gmt_text("Grain @ size\t(phi)"), "Grain @@ size (phi)");
  EXPECT_EQ(gmt_text("a+b -Q \"x\""), "a+b -Q \"x\"");
  EXPECT_EQ(gmt_text("C:\\053"), "C:\\\\053");  // PostScript would read \053 as "+"
  EXPECT_EQ(gmt_text("a\x85"
                     "b"),
            "a b");  // a C1 control of Latin-1
  EXPECT_EQ(gmt_label("carbonate+clay @ 5%"), "carbonate\\053clay @@ 5%");

  // UTF-8 to Latin-1, and what cannot be converted.
  EXPECT_EQ(latin1("plain ASCII, @ 100%"), "plain ASCII, @ 100%");
  EXPECT_EQ(latin1("\xC2\xB5m \xC2\xB1 2\xC2\xB0 caf\xC3\xA9 \xC3\xBF"), "\xB5m \xB1 2\xB0 caf\xE9 \xFF");
  const struct {
    std::string text, why;
  } bad[] = {
      {"phi \xCF\x86", "\"\xCF\x86\" (U+03C6) is not in the page's Latin-1 character set"},
      {"euro \xE2\x82\xAC", "(U+20AC)"},
      {"Caf\xE9", "byte 0xE9 at position 4 is not UTF-8"},  // Latin-1 already
      {"x\xC3", "byte 0xC3 at position 2"},                 // cut short
      {"\xC0\xB5", "byte 0xC0 at position 1"},              // an overlong form
      {"\xED\xA0\x80", "byte 0xED at position 1"},          // a surrogate
      {"\xF4\x90\x80\x80", "byte 0xF4"},                    // beyond U+10FFFF
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      latin1(b.text);
      ADD_FAILURE() << "accepted";
    } catch (const sv::Failure& e) {
      EXPECT_NE(std::string(e.what()).find(b.why), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(latin1_or_marks("\xCF\x86-map \xC3\xA9\xE9.txt"), "?-map \xE9?.txt");
}

TEST(Drawing, DotsShrinkAsSamplesCrowd) {
  EXPECT_EQ(dot_size(1), 0.07);
  EXPECT_EQ(dot_size(1000), 0.07);
  double before = dot_size(1000);
  for (size_t n : {1001, 2500, 5000, 20000, 50000, 200000, 10000000}) {
    SCOPED_TRACE(n);
    const double d = dot_size(n);
    EXPECT_LE(d, before);
    EXPECT_GE(d, 0.012);  // about a point: still a coloured dot
    before = d;
  }
  // 20,000 dots cover no more than 1,000 of the largest would; 50,000 are
  // smaller than the 0.03 inch that hid the coast.
  EXPECT_LE(20000 * dot_size(20000) * dot_size(20000), 1000 * 0.07 * 0.07 * 1.0001);
  EXPECT_LT(dot_size(50000), 0.02);
}

TEST(Frame, PolarMapsAnnotateTheirOuterArcAndLiftTheTitleOverIt) {
  const struct {
    const char* region;
    const char* sides;
    double lift;
  } cases[] = {
      {"-127/-116/32/49", "WSne", 0.3},   // Mercator: as it always was
      {"-180/180/-90/90", "WSne", 0.3},   // cylindrical
      {"-180/180/60/90", "WSne", 0.6},    // north disc: labels all round, the top ones under the title
      {"0/120/70/88", "WSne", 0.3},       // north sector: the outer arc at the bottom
      {"-30/200/70/89", "WSne", 0.6},     // beyond a half turn its ends reach the top
      {"-180/180/-90/-60", "WsNe", 0.6},  // south disc: the outer circle is its north side
      {"0/120/-88/-70", "WsNe", 0.6},     // south sector short of the pole: not the inner arc
      {"-10/10/-90/-86", "WsNe", 0.6},    // a point at the pole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    const FrameSides f = frame_sides(parse_region(c.region));
    EXPECT_EQ(f.sides, c.sides);
    EXPECT_EQ(f.title_lift, c.lift);
  }
}
