#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "../draw.h"
#include "../region.h"
#include "console/failure.h"

using namespace mapgram;

TEST(Region, ReadsFourEdgesAndSaysWhatIsWrongOtherwise) {
  Region r;
  EXPECT_EQ(check_region("-127/-116/32.5/49", &r), "");
  EXPECT_EQ(r.w, -127);
  EXPECT_EQ(r.e, -116);
  EXPECT_EQ(r.s, 32.5);
  EXPECT_EQ(r.n, 49);
  EXPECT_EQ(check_region("230/245/-10/10"), "");
  EXPECT_EQ(region_text(parse_region("-127.5/-116/32/49")), "-127.5/-116/32/49");

  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "\"\" is not a number"},
      {"-127/-116/32", "expected W/E/S/N"},
      {"-127/-116/32/49/50", "expected W/E/S/N"},
      {"-127,-116,32,49", "is not a number"},
      {"a/-116/32/49", "\"a\" is not a number"},
      {"-127//32/49", "\"\" is not a number"},
      {"-127/-116/32/49/", "expected W/E/S/N"},
      {"nan/-116/32/49", "is not a number"},
      {"-116/-127/32/49", "west -116 must lie west of east -127"},
      {"-120/-120/32/49", "must lie west of east"},
      {"-127/-116/49/32", "south 49 must lie south of north 32"},
      {"-127/-116/-90/10", "within -85 and 85"},
      {"0/361/0/10", "more than 360 degrees"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    const std::string why = check_region(b.text);
    EXPECT_NE(why.find(b.why), std::string::npos) << why;
    try {
      parse_region(b.text);
      ADD_FAILURE() << "accepted";
    } catch (const sv::Failure& e) {
      EXPECT_NE(std::string(e.what()).find("--region"), std::string::npos) << e.what();
    }
  }
}

TEST(Region, DataRegionHoldsEverySampleWithAMarginOnRoundEdges) {
  const struct {
    std::vector<double> lon, lat;
  } cases[] = {
      {{-122.31864, -118.2, -126.9}, {36.51329, 48.7, 32.01}},
      {{-72.5}, {40.5}},                       // one sample still makes a map
      {{10, 10.001}, {84.99, 84.999}},         // near the pole the edge stops short of it
      {{-179.9, 179.9}, {-10, 10}},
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
      EXPECT_GT(c.lon[i], r.w);
      EXPECT_LT(c.lon[i], r.e);
      if (c.lat[i] < kMaxLat - 0.05) {
        EXPECT_LT(c.lat[i], r.n);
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
  // Beyond the map's reach near a pole: a good region that holds none of them.
  for (double lat : {89.0, -89.0}) {
    q = p;
    q.lat.assign(q.lon.size(), lat);
    const Region r = data_region(q);
    EXPECT_EQ(check_region(region_text(r)), "") << region_text(r);
    EXPECT_EQ(keep_inside(q, r), 4);
  }
}

TEST(Layout, MercatorMapFitsThePageWhateverItsShape) {
  for (const char* text : {"-127/-116/32/49", "-74/-71.7/39.9/41.1", "-180/180/-80/80", "0/100/0/1", "0/2/0/20"}) {
    SCOPED_TRACE(text);
    const Region r = parse_region(text);
    const Layout l = layout(r);
    EXPECT_GT(l.width, 0.5);
    EXPECT_GT(l.x, 0.9);  // room for the latitude annotations
    EXPECT_NEAR(l.x + l.width / 2, kPageWidth / 2, 1e-9);
    EXPECT_GT(l.y, 1.2);  // room for the colour bar
    EXPECT_LT(l.y + l.height, kPageHeight - 1.0);  // and for the title
    // Mercator: height over width is the stretched latitude span over the longitude span.
    auto y = [](double lat) { return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360)); };
    EXPECT_NEAR(l.height / l.width, (y(r.n) - y(r.s)) / ((r.e - r.w) * std::numbers::pi / 180), 1e-9);
  }
}

TEST(Drawing, TitleTextAndCoastResolution) {
  EXPECT_EQ(gmt_text("Grain @ size\t(phi)"), "Grain @@ size (phi)");
  EXPECT_EQ(gmt_text("a+b -Q \"x\""), "a+b -Q \"x\"");
  EXPECT_EQ(coast_resolution(parse_region("-127/-116/32/49")), 'l');
  EXPECT_EQ(coast_resolution(parse_region("-180/180/-60/60")), 'c');
  EXPECT_GT(dot_size(100), dot_size(50000));
}
