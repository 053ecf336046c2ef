/*
 * Evaluates one Kriger over many points: the map's targets in predict, the samples themselves in
 * cross_validate. Both take this rank's share of the work, split it among threads with
 * parallel_chunks, which hands each call a Work to compute in, and store each result at an index
 * fixed beforehand, so the order of completion does not matter. cluster::gather then joins the
 * ranks' parts, so every rank has to call these functions, and in the same order.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "cluster/cluster.h"
#include "krigmap/stages.h"
#include "samples/table.h"

namespace sv::krigmap {

double nearest_km(const Kriger& kr, double lat, double lon, size_t skip) { return kr.nearest_km(lat, lon, skip); }

namespace {

// How a kriged value becomes what is written: the depth line's part added
// back, the transform undone, the exceedance of the threshold.
struct Scale {
  samples::Transform tf;
  bool transformed;
  double threshold;  // on the kriged scale
};

// One target into its slot: NaN where the depth grid has no depth.
void predict_at(const Settings& s, const Data& d, const Kriger& kr, const std::optional<DepthGrid>& depths,
                const Scale& sc, const Target& t, Kriger::Work& w, Predictions& p) {
  double trend = 0;
  if (depths) {
    const std::optional<int32_t> z = depths->find_depth(t.lat, t.lon);
    if (!z) {
      // A node without a depth is blanked, as the kriged residual alone would lack the line's
      // part. p.prob is empty unless a threshold is set, hence the test before each write to it.
      p.pred[t.slot] = p.se[t.slot] = NAN;
      if (s.exceed) p.prob[t.slot] = NAN;
      return;
    }
    trend = d.a + d.b * *z;
  }
  // The index to skip is one past the last sample, so no sample is left out.
  const Estimate e = kr.at(t.lat, t.lon, kr.size(), w);
  const double m = trend + e.value;
  // Only the prediction is transformed back; the standard error stays on the kriged scale. The
  // probability compares m with a threshold that went through the same transform, so both sides
  // are on one scale.
  p.pred[t.slot] = static_cast<float>(sc.transformed ? samples::inverse(sc.tf, m) : m);
  p.se[t.slot] = static_cast<float>(e.se);
  if (s.exceed) p.prob[t.slot] = static_cast<float>(exceedance(sc.threshold, m, e.se));
}

}  // namespace

Predictions predict(const Settings& s, const Data& d, const Kriger& kr, const Targets& targets,
                    const std::optional<DepthGrid>& depths, const RunOptions& opt) {
  const samples::Transform tf = s.table_options.transform;
  const Scale sc{tf, tf != samples::Transform::none, s.exceed ? samples::forward(tf, *s.exceed) : 0.0};
  Predictions p;
  const size_t room = static_cast<size_t>(targets.slots);
  p.pred.assign(room, 0.0f);
  p.se.assign(room, 0.0f);
  if (s.exceed) p.prob.assign(room, 0.0f);
  std::function<void(int64_t)> progress;
  if (opt.progress)
    progress = [&](int64_t done) { opt.progress(targets.stage, targets.done_after(done), targets.mine); };
  parallel_chunks(
      targets.chunks(), 1, opt.threads,
      [&](int64_t first, int64_t last, Kriger::Work& w) {
        cluster::test_failure("map");
        std::vector<Target> points;
        for (int64_t c = first; c < last; ++c) {
          targets.chunk_points(c, points);
          for (const Target& t : points) predict_at(s, d, kr, depths, sc, t, w, p);
        }
      },
      progress);
  cluster::gather(p.pred);
  cluster::gather(p.se);
  if (s.exceed) cluster::gather(p.prob);
  return p;
}

std::vector<CvRow> cross_validate(const Settings& s, const Data& d, const Kriger& kr, const RunOptions& opt) {
  const int64_t n = static_cast<int64_t>(d.lat.size());
  // Under mpirun this rank's share of the samples; rank 0 gathers the rows.
  const cluster::Range part = cluster::my_share(n);
  std::vector<CvRow> rows(static_cast<size_t>(cluster::leader() ? n : part.size()));
  std::function<void(int64_t)> progress;
  if (opt.progress) progress = [&](int64_t done) { opt.progress("sample", done, part.size()); };
  parallel_chunks(
      part.size(), 64, opt.threads,
      [&](int64_t first, int64_t last, Kriger::Work& w) {
        cluster::test_failure("cv");
        for (int64_t q = first; q < last; ++q) {
          const size_t k = static_cast<size_t>(part.begin + q);
          // Passing k as the sample to skip is what makes this leave-one-out: otherwise the sample
          // would help to predict itself.
          const Estimate e = kr.at(d.lat[k], d.lon[k], k, w);
          // q counts within this rank's share and k within the whole table: in a share that begins
          // at 50, q = 3 is sample 53 and goes to rows[3].
          CvRow& r = rows[static_cast<size_t>(q)];
          r.lon = d.lon[k];
          r.lat = d.lat[k];
          r.measured = d.gs[k];
          r.predicted = (s.detrend ? d.a + d.b * d.depth[k] : 0.0) + e.value;
          r.se = e.se;
          // A zero standard error gives an infinite or NaN z here; summarize leaves such rows out
          // of its z means.
          r.z = (r.measured - r.predicted) / r.se;
        }
      },
      progress);
  // The rows travel as raw bytes, so CvRow must stay a plain struct without pointers or owning
  // members.
  cluster::gather(std::as_writable_bytes(std::span<CvRow>(rows)));
  return rows;
}

}  // namespace sv::krigmap
