// Indexed tasks on a number of threads: the one pool of the suite.
#pragma once
#include <cstdint>
#include <functional>

namespace sv {

struct ParallelOptions {
  int threads = 1;
  // Called now and then from the calling thread with the weight of the
  // tasks done so far and the total weight (below the total while tasks
  // remain), and once at the end with total, total.
  std::function<void(uint64_t done, uint64_t total)> progress;
  // The weight of task i for the progress (1 when not given).
  std::function<uint64_t(int64_t index)> weight;
  int interval_ms = 200;
};

// Runs task(index, worker) once for every index in 0..count-1, handing the
// indices out in increasing order to `threads` threads (worker 0..threads-1
// names the thread, for state of its own). The first exception a task throws
// stops the handing out; it is rethrown here once every thread has ended.
// With one thread and no progress the tasks run on the calling thread.
void parallel_for(int64_t count, const ParallelOptions& opt,
                  const std::function<void(int64_t index, int worker)>& task);

}  // namespace sv
