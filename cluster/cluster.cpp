#include "cluster.h"

// The C interface alone: the C++ bindings would need a library of their own.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "console/failure.h"

namespace sv::cluster {

namespace {

struct World {
  bool mpi = false;  // MPI started: launched by mpirun
  int rank = 0, size = 1;
  // Every rank knows of a failure and is ending with it: no collective follows.
  bool settled = false;
};
World& world() {
  static World w;
  return w;
}

// What the silenced streams of ranks other than 0 write into.
class Silence : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Exit statuses as run_program gives them: 2 for the command line, 1 else.
constexpr int kUsage = 2, kData = 1;

// One round of the status every collective begins with: the highest of
// every rank's (0 for none).
int worst_status(int mine) {
  int worst = 0;
  MPI_Allreduce(&mine, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

// After a round found a failure: the lowest failing rank tells its status
// and message to all, and every rank throws it.
[[noreturn]] void settle(int status, const std::string& message) {
  World& w = world();
  const int me = status ? w.rank : w.size;
  int who = 0;
  MPI_Allreduce(&me, &who, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  int head[2] = {status, static_cast<int>(message.size())};
  MPI_Bcast(head, 2, MPI_INT, who, MPI_COMM_WORLD);
  std::string text = w.rank == who ? message : std::string(static_cast<size_t>(head[1]), ' ');
  MPI_Bcast(text.data(), head[1], MPI_CHAR, who, MPI_COMM_WORLD);
  w.settled = true;
  if (head[0] == kUsage) throw UsageFailure(text);
  throw Failure(text);
}

// The failure in flight as a status and the message run_program prints.
void describe(const std::exception_ptr& e, int& status, std::string& message) {
  status = kData;
  try {
    std::rethrow_exception(e);
  } catch (const UsageFailure& f) {
    status = kUsage;
    message = f.what();
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  } catch (const std::exception& f) {
    message = f.what();
  } catch (...) {
    message = "unknown failure";
  }
}

// This rank failed: the others learn it at their next collective.
[[noreturn]] void fail_everywhere(const std::exception_ptr& e) {
  if (!world().mpi || world().settled) std::rethrow_exception(e);
  int status = kData;
  std::string message;
  describe(e, status, message);
  worst_status(status);
  settle(status, message);
}

// At most this many items per message, so that a count fits MPI's int
// however large the piece.
constexpr int64_t kMessageItems = int64_t{1} << 26;
constexpr int kTag = 7031;

void send(const char* p, int64_t n, size_t item, MPI_Datatype type, int to) {
  for (int64_t at = 0; at < n; at += kMessageItems) {
    const int count = static_cast<int>(std::min(kMessageItems, n - at));
    MPI_Send(p + static_cast<size_t>(at) * item, count, type, to, kTag, MPI_COMM_WORLD);
  }
}

void receive(char* p, int64_t n, size_t item, MPI_Datatype type, int from) {
  for (int64_t at = 0; at < n; at += kMessageItems) {
    const int count = static_cast<int>(std::min(kMessageItems, n - at));
    MPI_Recv(p + static_cast<size_t>(at) * item, count, type, from, kTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

// Past agree() nothing may throw: the others would wait for ever.
void gather_items(void* data, int64_t n, size_t item, MPI_Datatype type) {
  const World& w = world();
  std::vector<int64_t> lengths(static_cast<size_t>(w.size));
  agree();
  if (w.size == 1) return;
  MPI_Gather(&n, 1, MPI_INT64_T, lengths.data(), 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
  char* p = static_cast<char*>(data);
  if (w.rank != 0) {
    send(p, n, item, type, 0);
    return;
  }
  int64_t others = 0;
  for (int r = 1; r < w.size; ++r) others += lengths[static_cast<size_t>(r)];
  // A whole too small for the pieces is a slip of the program, on this rank
  // alone: the others would wait for ever.
  if (others > n) {
    std::cerr << "gather: " << others << " items sent to a room of " << n << '\n';
    MPI_Abort(MPI_COMM_WORLD, 70);
  }
  int64_t at = n - others;
  for (int r = 1; r < w.size; ++r) {
    receive(p + static_cast<size_t>(at) * item, lengths[static_cast<size_t>(r)], item, type, r);
    at += lengths[static_cast<size_t>(r)];
  }
}

void all_gather_items(void* whole, int64_t n, Range mine, size_t item, MPI_Datatype type) {
  const World& w = world();
  std::vector<int64_t> bounds(2 * static_cast<size_t>(w.size));
  agree();
  if (w.size == 1) return;
  const int64_t me[2] = {mine.begin, mine.end};
  MPI_Allgather(me, 2, MPI_INT64_T, bounds.data(), 2, MPI_INT64_T, MPI_COMM_WORLD);
  char* p = static_cast<char*>(whole);
  for (int r = 0; r < w.size; ++r) {
    const int64_t b = bounds[2 * static_cast<size_t>(r)], e = bounds[2 * static_cast<size_t>(r) + 1];
    if (b < 0 || e < b || e > n || (r > 0 && b != bounds[2 * static_cast<size_t>(r) - 1]) || (r == 0 && b != 0) ||
        (r == w.size - 1 && e != n)) {
      if (w.rank == 0) std::cerr << "all_gather: the pieces do not tile the whole\n";
      MPI_Abort(MPI_COMM_WORLD, 70);
    }
  }
  if (w.rank != 0) {
    send(p + static_cast<size_t>(mine.begin) * item, mine.size(), item, type, 0);
  } else {
    for (int r = 1; r < w.size; ++r) {
      const int64_t b = bounds[2 * static_cast<size_t>(r)], e = bounds[2 * static_cast<size_t>(r) + 1];
      receive(p + static_cast<size_t>(b) * item, e - b, item, type, r);
    }
  }
  for (int64_t at = 0; at < n; at += kMessageItems) {
    const int count = static_cast<int>(std::min(kMessageItems, n - at));
    MPI_Bcast(p + static_cast<size_t>(at) * item, count, type, 0, MPI_COMM_WORLD);
  }
}

// The rank and stage of SEDVARIO_TEST_FAIL, read once; rank -1 for none.
struct Planted {
  int rank = -1;
  std::string stage;
};
const Planted& planted() {
  static const Planted p = [] {
    Planted q;
    const char* v = std::getenv("SEDVARIO_TEST_FAIL");
    if (!v) return q;
    const char* colon = std::strchr(v, ':');
    if (!colon) return q;
    q.rank = std::atoi(std::string(v, colon).c_str());
    q.stage = colon + 1;
    return q;
  }();
  return p;
}

}  // namespace

bool launched() {
  for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"})
    if (std::getenv(v)) return true;
  return false;
}

Range share(int64_t count, int rank, int size) {
  const int64_t base = count / size, extra = count % size, r = rank;
  const int64_t begin = r * base + std::min(r, extra);
  return {begin, begin + base + (r < extra ? 1 : 0)};
}

int rank() { return world().rank; }
int size() { return world().size; }

namespace {
Silence silence;
std::streambuf *saved_out = nullptr, *saved_err = nullptr, *saved_log = nullptr;
}  // namespace

Session::Session() {
  if (!launched()) return;
  World& w = world();
  int provided = 0;
  // Only the main thread calls MPI; the thread pool never does.
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
  w.mpi = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &w.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &w.size);
  if (w.rank != 0) {
    saved_out = std::cout.rdbuf(&silence);
    saved_err = std::cerr.rdbuf(&silence);
    saved_log = std::clog.rdbuf(&silence);
  }
}

Session::~Session() {
  World& w = world();
  if (!w.mpi) return;
  if (saved_out) {
    std::cout.rdbuf(saved_out);
    std::cerr.rdbuf(saved_err);
    std::clog.rdbuf(saved_log);
  }
  MPI_Finalize();
  w = World{};
}

std::function<void()> guarded(std::function<void()> body) {
  return [body = std::move(body)] {
    if (!world().mpi) {
      body();
      return;
    }
    try {
      test_failure("start");
      body();
      test_failure("end");
    } catch (...) {
      fail_everywhere(std::current_exception());
    }
    agree();
  };
}

void agree() {
  if (!world().mpi || world().settled) return;
  if (worst_status(0) != 0) settle(0, "");
}

void gather(std::span<float> data) {
  gather_items(data.data(), static_cast<int64_t>(data.size()), sizeof(float), MPI_FLOAT);
}
void gather(std::span<double> data) {
  gather_items(data.data(), static_cast<int64_t>(data.size()), sizeof(double), MPI_DOUBLE);
}
void gather(std::span<std::byte> data) { gather_items(data.data(), static_cast<int64_t>(data.size()), 1, MPI_BYTE); }

void all_gather(std::span<double> whole, Range mine) {
  all_gather_items(whole.data(), static_cast<int64_t>(whole.size()), mine, sizeof(double), MPI_DOUBLE);
}
void all_gather(std::span<std::byte> whole, Range mine) {
  all_gather_items(whole.data(), static_cast<int64_t>(whole.size()), mine, 1, MPI_BYTE);
}

void test_failure(const char* stage) {
  if (!world().mpi) return;
  const Planted& p = planted();
  if (p.rank == world().rank && p.stage == stage)
    throw Failure("test failure on rank " + std::to_string(p.rank) + " at " + stage);
}

}  // namespace sv::cluster
