// numkit's binary grid reader: whatever the header claims, it may fill only
// as many values as the file holds, into an array of exactly that size.
#include <cstring>
#include <memory>

#include "fuzz_common.h"
#include "numkit/gridrw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file("fuzz-grid");
  const std::string& path = file.write(data, size);

  const size_t header = numkit::GridHeader::kSize;
  const size_t available = size > header ? (size - header) / 4 : 0;
  // Exactly the values the file can hold: the sanitizer sees any write beyond.
  std::unique_ptr<float[]> values(new float[available]);
  for (size_t i = 0; i < available; ++i) values[i] = -1.0f;

  numkit::GridHeader h;
  std::memset(h.bytes, 0xA5, sizeof h.bytes);
  const int got = numkit::bin_read_grd(path.c_str(), &h, values.get());
  if (size < header) {
    FUZZ_CHECK(got == -2);
    return 0;
  }
  const int64_t claimed = static_cast<int64_t>(h.nx()) * h.ny();
  if (claimed < 0 || claimed > INT32_MAX) {
    FUZZ_CHECK(got == -3);
    return 0;
  }
  FUZZ_CHECK(got >= 0);
  FUZZ_CHECK(static_cast<int64_t>(got) == std::min<int64_t>(claimed, static_cast<int64_t>(available)));
  // The header comes back as the file has it, in host order.
  FUZZ_CHECK(std::memcmp(h.bytes + 12, data + 12, 4) == 0);
  FUZZ_CHECK(std::memcmp(h.bytes + 96, data + 96, header - 96) == 0);
  // The values read are those of the file, big-endian.
  for (int i = 0; i < got; ++i) {
    const uint8_t* b = data + header + 4 * static_cast<size_t>(i);
    const uint32_t bits = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    FUZZ_CHECK(std::memcmp(&values[static_cast<size_t>(i)], &bits, 4) == 0);
  }
  // Those beyond keep what the caller had there.
  for (size_t i = static_cast<size_t>(got); i < available; ++i) FUZZ_CHECK(values[i] == -1.0f);
  return 0;
}
