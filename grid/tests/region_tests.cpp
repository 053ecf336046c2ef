/*
 * Checks the region reader at its three levels: the clause from check_region, the Failure from
 * parse_region and the bare fault and edges from read_region. Each refused text in the table goes
 * through the first two, so the wording and the throwing are seen to agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/failure.h"
#include "grid/region.h"

namespace sv {
namespace {

TEST(Region, ReadsFourEdgesAndSaysWhatIsWrongOtherwise) {
  Region r;
  EXPECT_EQ(check_region("-127/-116/32.5/49", &r), "");
  EXPECT_EQ(r.w, -127);
  EXPECT_EQ(r.e, -116);
  EXPECT_EQ(r.s, 32.5);
  EXPECT_EQ(r.n, 49);
  // These three sit at the edges of what is accepted: longitudes past 180, a region across 180,
  // and a span of exactly 360 degrees from pole to pole.
  EXPECT_EQ(check_region("230/245/-10/10"), "");
  EXPECT_EQ(check_region("179.9/180.1/-17.1/-16.9"), "");
  EXPECT_EQ(check_region("-180/180/-90/90"), "");
  EXPECT_EQ(region_text(parse_region("-127.5/-116/32/49")), "-127.5/-116/32/49");

  // A trailing slash makes a fifth, empty field and so a wrong shape, while an empty field among
  // the first four is reported as not a number.
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "not a number"},  // the whole text, quoted once by the caller
      {"-127/-116/32", "expected W/E/S/N"},
      {"-127/-116/32/49/50", "expected W/E/S/N"},
      {"-127,-116,32,49", "not a number"},
      {"a/-116/32/49", "\"a\" is not a number"},
      {"-127//32/49", "\"\" is not a number"},
      {"-127/-116/32/49/", "expected W/E/S/N"},
      {"nan/-116/32/49", "is not a number"},
      {"-116/-127/32/49", "west -116 must lie west of east -127"},
      {"-120/-120/32/49", "must lie west of east"},
      {"-127/-116/49/32", "south 49 must lie south of north 32"},
      {"-127/-116/-91/10", "within -90 and 90"},
      {"-127/-116/10/90.5", "within -90 and 90"},
      {"0/361/0/10", "more than 360 degrees"},
  };
  for (const auto& b : bad) {
    // Adds the text under test to any failure message in this pass of the loop.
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

// The fault found and the edges read, for a program that words them its own
// way, and the option named in a refusal.
TEST(Region, ReadingSaysWhichFaultAndWhere) {
  const RegionReading bad = read_region("0/1/x/2");
  EXPECT_EQ(bad.fault, RegionFault::not_a_number);
  EXPECT_EQ(bad.field, "x");
  // The edges are filled in although the region is refused.
  const RegionReading upside = read_region("0/1/2/1");
  EXPECT_EQ(upside.fault, RegionFault::south_of_north);
  EXPECT_EQ(upside.region.s, 2);
  EXPECT_EQ(upside.region.n, 1);
  EXPECT_EQ(read_region("-181/180/-90/90").fault, RegionFault::too_wide);
  try {
    parse_region("0/1", "--box");
    ADD_FAILURE() << "accepted";
  } catch (const Failure& e) {
    // Compared whole, to fix the quoting and the place of the caller's option name in the message.
    EXPECT_EQ(std::string(e.what()), "--box \"0/1\": expected W/E/S/N in degrees, e.g. -127/-116/32/49");
  }
}

}  // namespace
}  // namespace sv
