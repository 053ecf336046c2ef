/*
 * Reads a region's four edges from text and words what is wrong with them. read_region does the
 * parsing and yields a fault code, check_region turns that code into a clause, and parse_region
 * throws the clause behind the option's name. Since they build on one another, every route accepts
 * the same texts.
 */
#include "grid/region.h"

#include <cmath>

#include "console/failure.h"
#include "console/format.h"
#include "console/freeformat.h"

namespace sv {

RegionReading read_region(std::string_view text) {
  RegionReading got;
  double v[4];
  size_t field = 0, start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    const std::string_view tok = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Tested before the field is parsed, so a fifth field never writes past v, and "1/2/3/4/x" is
    // a wrong shape rather than a bad number.
    if (field == 4) {
      got.fault = RegionFault::shape;
      return got;
    }
    if (!parse_value(tok, v[field]) || !std::isfinite(v[field])) {
      got.fault = RegionFault::not_a_number;
      // Copied, because tok only views the caller's text and the reading may outlive it.
      got.field = std::string(tok);
      return got;
    }
    ++field;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (field != 4) {
    got.fault = RegionFault::shape;
    return got;
  }
  const Region r{v[0], v[1], v[2], v[3]};
  // Stored before the edges are compared, so that a message can quote them even when they are
  // refused.
  got.region = r;
  // The first fault found wins. With south already known to be below north, testing south against
  // -90 and north against 90 covers both latitudes.
  if (!(r.w < r.e))
    got.fault = RegionFault::west_of_east;
  else if (r.e - r.w > 360)
    got.fault = RegionFault::too_wide;
  else if (!(r.s < r.n))
    got.fault = RegionFault::south_of_north;
  else if (r.s < -90 || r.n > 90)
    got.fault = RegionFault::beyond_poles;
  return got;
}

std::string check_region(std::string_view text, Region* out) {
  const std::string shape = "expected W/E/S/N in degrees, e.g. -127/-116/32/49";
  const RegionReading got = read_region(text);
  const Region& r = got.region;
  switch (got.fault) {
    case RegionFault::none:
      break;
    case RegionFault::shape:
      return shape;
    case RegionFault::not_a_number:
      // The whole text as its one field is quoted once, before this; the
      // example is left to a text of the wrong shape, to keep the line short.
      return (got.field == text ? std::string("not a number") : quote(got.field) + " is not a number") +
             " (W/E/S/N in degrees)";
    case RegionFault::west_of_east:
      return "west " + num(r.w) + " must lie west of east " + num(r.e);
    case RegionFault::too_wide:
      return "the region spans more than 360 degrees of longitude";
    case RegionFault::south_of_north:
      return "south " + num(r.s) + " must lie south of north " + num(r.n);
    case RegionFault::beyond_poles:
      return "latitudes must lie within -90 and 90";
  }
  // Reached only without a fault, so *out keeps its old value when the text is refused.
  if (out) *out = r;
  return "";
}

Region parse_region(std::string_view text, std::string_view option) {
  Region r;
  const std::string why = check_region(text, &r);
  if (!why.empty()) throw Failure(std::string(option) + " " + quote(text) + ": " + why);
  return r;
}

std::string region_text(const Region& r) { return num(r.w) + "/" + num(r.e) + "/" + num(r.s) + "/" + num(r.n); }

}  // namespace sv
