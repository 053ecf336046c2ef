/*
 * Moves a grid between its big-endian file and host-order memory, header first and then the values
 * in chunks through a stack buffer. Reading and writing share the header swap and the count check,
 * and both report a short transfer by a smaller count, not by an error code. The variants with a
 * trailing underscore only drop the length argument.
 */
#include "numkit/gridrw.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace numkit {

namespace {

constexpr bool kSwap = std::endian::native == std::endian::little;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

void reverse_bytes(unsigned char* p, std::size_t n) {
  if (kSwap) std::reverse(p, p + n);
}

// File order <-> host order of the numeric fields; an involution, so the
// same routine serves both directions.
void swap_header_numbers(unsigned char* b) {
  for (std::size_t off : {GridHeader::kNx, GridHeader::kNy, GridHeader::kNodeOffset}) reverse_bytes(b + off, 4);
  // The ten doubles lie back to back from 16 to 88; bytes 12 to 15 belong to no number and are not
  // swapped.
  for (std::size_t off = GridHeader::kXMin; off <= GridHeader::kZAddOffset; off += 8) reverse_bytes(b + off, 8);
}

struct File {
  std::FILE* f;
  explicit File(const char* path, const char* mode) : f(std::fopen(path, mode)) {}
  ~File() {
    if (f) std::fclose(f);
  }
  // Clearing f keeps the destructor from closing the file a second time. Needs an open file.
  int close() {
    const int rc = std::fclose(f);
    f = nullptr;
    return rc;
  }
};

// nx·ny as a count, or -1 when it is negative or does not fit 32 bits.
int64_t value_count(const GridHeader& h) {
  // Widened before multiplying: 65536 × 65536 overflows 32 bits but here gives 2^32, which is then
  // refused.
  const int64_t n = static_cast<int64_t>(h.nx()) * static_cast<int64_t>(h.ny());
  if (n < 0 || n > std::numeric_limits<int32_t>::max()) return -1;
  return n;
}

// A grid of 10000 values takes loads of 4096, 4096 and 1808.
constexpr std::size_t kChunk = 4096;  // values converted per buffer load

}  // namespace

int bin_read_grd(const char* path, GridHeader* h, float* values) {
  File file(path, "rb");
  if (!file.f) return -1;
  GridHeader head;
  if (std::fread(head.bytes, 1, GridHeader::kSize, file.f) != GridHeader::kSize) return -2;
  swap_header_numbers(head.bytes);
  *h = head;
  // *h is already filled here, so after -3 the caller can still look at the nx and ny that were
  // refused.
  const int64_t n = value_count(head);
  if (n < 0) return -3;

  // Values land in the caller's array only once all four bytes are in.
  unsigned char buf[kChunk * 4];
  int64_t done = 0;
  while (done < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n - done, kChunk));
    const std::size_t got = std::fread(buf, 4, want, file.f);
    for (std::size_t i = 0; i < got; ++i) {
      reverse_bytes(buf + 4 * i, 4);
      std::memcpy(values + done + static_cast<int64_t>(i), buf + 4 * i, 4);
    }
    done += static_cast<int64_t>(got);
    // fread counts whole values only, so a trailing fragment of one to three bytes is left out of
    // done.
    if (got < want) break;
  }
  return static_cast<int>(done);
}

int bin_write_grd(const char* path, const GridHeader* h, const float* values) {
  // Must precede the opening, because mode "wb" empties an existing file.
  const int64_t n = value_count(*h);
  if (n < 0) return -3;
  File file(path, "wb");
  if (!file.f) return -1;
  // The swap works on a copy; the caller's header stays in host order.
  GridHeader head = *h;
  swap_header_numbers(head.bytes);
  if (std::fwrite(head.bytes, 1, GridHeader::kSize, file.f) != GridHeader::kSize) return -2;

  unsigned char buf[kChunk * 4];
  int64_t done = 0;
  while (done < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n - done, kChunk));
    std::memcpy(buf, values + done, 4 * want);
    for (std::size_t i = 0; i < want; ++i) reverse_bytes(buf + 4 * i, 4);
    const std::size_t put = std::fwrite(buf, 4, want, file.f);
    done += static_cast<int64_t>(put);
    if (put < want) break;
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (file.close() != 0) return -4;
  return static_cast<int>(done);
}

int bin_read_grd_(const char* path, GridHeader* h, float* values, int /*pathlen*/) {
  return bin_read_grd(path, h, values);
}

int bin_write_grd_(const char* path, const GridHeader* h, const float* values, int /*pathlen*/) {
  return bin_write_grd(path, h, values);
}

}  // namespace numkit
