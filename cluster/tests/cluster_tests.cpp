#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cluster/cluster.h"
#include "console/failure.h"

namespace sv::cluster {
namespace {

TEST(Share, TilesTheItemsInRankOrderWithSharesDifferingByOneAtMost) {
  for (int64_t count : {0, 1, 2, 5, 7, 64, 1001}) {
    for (int size : {1, 2, 3, 4, 8}) {
      int64_t next = 0, least = count, most = 0;
      for (int r = 0; r < size; ++r) {
        const Range s = share(count, r, size);
        EXPECT_EQ(s.begin, next) << count << " items, rank " << r << " of " << size;
        EXPECT_GE(s.size(), 0);
        least = std::min(least, s.size());
        most = std::max(most, s.size());
        next = s.end;
      }
      EXPECT_EQ(next, count) << count << " items on " << size;
      EXPECT_LE(most - least, 1) << count << " items on " << size;
    }
  }
  // The larger shares come first: rank 0's band is the first and largest.
  EXPECT_EQ(share(7, 0, 3).size(), 3);
  EXPECT_EQ(share(7, 2, 3).begin, 5);
}

TEST(Launched, ReadsTheVariablesOfTheLauncher) {
  for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) ::unsetenv(v);
  EXPECT_FALSE(launched());
  for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    ::setenv(v, "2", 1);
    EXPECT_TRUE(launched()) << v;
    ::unsetenv(v);
  }
}

// Without mpirun the process is the whole run: the gathers leave the data
// as they are and a failure leaves guarded() as it was thrown.
TEST(WithoutMpirun, OneRankAndNothingChanges) {
  const Session session;
  EXPECT_EQ(rank(), 0);
  EXPECT_EQ(size(), 1);
  EXPECT_EQ(my_share(10).size(), 10);
  std::vector<double> d{1, 2, 3};
  gather(std::span<double>(d));
  all_gather(std::span<double>(d), {0, 3});
  agree();
  EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
  int ran = 0;
  guarded([&] { ++ran; })();
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(guarded([] { throw UsageFailure("--x: bad"); })(), UsageFailure);
  ::setenv("SEDVARIO_TEST_FAIL", "0:here", 1);
  EXPECT_NO_THROW(test_failure("here"));
  ::unsetenv("SEDVARIO_TEST_FAIL");
}

}  // namespace
}  // namespace sv::cluster
