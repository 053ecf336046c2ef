// One program as many processes (ranks) started by mpirun, on one machine
// or many: which share of the work is a rank's, the pieces gathered in index
// order, and one ending for every rank when any of them fails.
//
// Without mpirun nothing here calls MPI: the process is rank 0 of 1, the
// gathers and checks do nothing and a failure goes its usual way.
//
// Under mpirun every collective the programs use begins with a check of
// every rank's status, so that a rank that fails (its failure reaching
// guarded(), or main's end) meets the others at their next collective: all
// of them then end with the failure of the lowest failing rank, which rank
// 0 alone prints. Rank 0 alone writes standard output, standard error and
// files; the others' standard streams are silenced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace sv::cluster {

// Whether a launcher of MPI programs started this process: the variables
// mpirun sets (OMPI_COMM_WORLD_SIZE, PMIX_RANK or PMI_SIZE) are there.
bool launched();

// A contiguous range of items [begin, end).
struct Range {
  int64_t begin = 0, end = 0;
  int64_t size() const { return end - begin; }
};

// The share of rank `rank` (0 <= rank < size) of `count` items: contiguous,
// in rank order, the first count % size ranks one item more; the same for
// every run with that many ranks.
Range share(int64_t count, int rank, int size);

// This process's rank and the number of ranks: 0 and 1 without mpirun.
int rank();
int size();
inline bool leader() { return rank() == 0; }
// This rank's share of `count` items.
inline Range my_share(int64_t count) { return share(count, rank(), size()); }

// The ranks of one run, made first in main and kept to its end. Under
// mpirun it starts MPI and silences the standard streams of every rank but
// 0; destroyed, it ends MPI. Without mpirun it does nothing.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// `body` as one rank's part of the run, for run_program: a failure that
// leaves it (a Failure, UsageFailure, std::bad_alloc or other exception)
// is first made known to every rank, and after the body the ranks check
// once more that none failed. Either way every rank then throws the
// failure of the lowest failing rank (a UsageFailure when it was one, else
// a Failure with the message run_program would have printed). Without
// mpirun, body itself.
std::function<void()> guarded(std::function<void()> body);

// Returns when no rank has failed; otherwise throws on every rank the
// failure of the lowest failing rank. Every rank must call it at the same
// point: before the first output file is committed, for one.
void agree();

// The pieces in rank order onto rank 0, through agree() first. Every other
// rank passes its piece; rank 0 passes the whole, its own piece at the
// front and room after it for the others', which arrive in rank order.
void gather(std::span<float> data);
void gather(std::span<double> data);
void gather(std::span<std::byte> data);

// Every rank passes the whole with its own piece at `mine` (the ranks'
// pieces in rank order tiling it, as share() cuts them); afterwards every
// rank holds every piece. Through agree() first.
void all_gather(std::span<double> whole, Range mine);
void all_gather(std::span<std::byte> whole, Range mine);

// A failure for the tests of the programs under mpirun, which set
// SEDVARIO_TEST_FAIL to "RANK:STAGE": on that rank, at that stage (a name
// the program gives the call), a Failure "test failure on rank RANK at
// STAGE". Nothing when the variable is not set.
void test_failure(const char* stage);

}  // namespace sv::cluster
