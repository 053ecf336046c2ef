// Binary float grid files: an 896-byte header followed by nx·ny 4-byte
// floats, every number big-endian in the file.
//
// In memory the header holds its numeric fields (nx, ny, node_offset and the
// ten doubles) in the host's byte order, ready to use; they are converted
// at the file boundary. The alignment bytes and the text fields are copied
// byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace numkit {

struct GridHeader {
  // Byte offsets of the fields inside the block.
  static constexpr std::size_t kNx = 0, kNy = 4, kNodeOffset = 8;
  static constexpr std::size_t kXMin = 16, kXMax = 24, kYMin = 32, kYMax = 40, kZMin = 48, kZMax = 56, kXInc = 64,
                               kYInc = 72, kZScaleFactor = 80, kZAddOffset = 88;
  static constexpr std::size_t kXUnits = 96, kYUnits = 176, kZUnits = 256, kTitle = 336, kCommand = 416, kRemark = 736;
  static constexpr std::size_t kSize = 896;

  unsigned char bytes[kSize];

  int32_t get_int(std::size_t offset) const {
    int32_t v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  void set_int(std::size_t offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
  double get_double(std::size_t offset) const {
    double v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  }
  void set_double(std::size_t offset, double v) { std::memcpy(bytes + offset, &v, sizeof v); }

  int32_t nx() const { return get_int(kNx); }
  int32_t ny() const { return get_int(kNy); }
  int32_t node_offset() const { return get_int(kNodeOffset); }
  void set_nx(int32_t v) { set_int(kNx, v); }
  void set_ny(int32_t v) { set_int(kNy, v); }
  void set_node_offset(int32_t v) { set_int(kNodeOffset, v); }
};
static_assert(sizeof(GridHeader) == 896, "the header block is exactly 896 bytes");

// Results below zero: the file could not be opened (-1); the header could
// not be read or written whole (-2); nx·ny is negative or beyond a 32-bit
// count (-3, nothing read or written and, for a write, no file touched);
// the written file could not be completed on closing (-4).

// Reads the header into *h and up to nx·ny values into values; returns the
// number of complete values read. A short file leaves the rest of the
// array as it was. The header is left unchanged when it cannot be read whole.
int bin_read_grd(const char* path, GridHeader* h, float* values);

// Writes the header and nx·ny values (nx, ny from *h), replacing any file
// of that name; returns the number of values written.
int bin_write_grd(const char* path, const GridHeader* h, const float* values);

// Entry points for callers with fixed-length text fields: pathlen is
// ignored, so the name must end with a zero byte inside the field.
int bin_read_grd_(const char* path, GridHeader* h, float* values, int pathlen);
int bin_write_grd_(const char* path, const GridHeader* h, const float* values, int pathlen);

}  // namespace numkit
