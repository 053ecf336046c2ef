/*
 * Solves repeatedly over the parameters not yet pinned, where a pin lasts for the rest of the call
 * and an open parameter's step is overwritten by the next solution.
 */
#include "fitcore/box_step.h"

namespace sv::fitcore {

std::optional<BoxStep> box_step(const Eigen::MatrixXd& system, const Eigen::VectorXd& rhs, const std::vector<int>& move,
                                const Eigen::VectorXd& p, const Bounds& box) {
  const int n = static_cast<int>(p.size());
  const int m = static_cast<int>(move.size());
  BoxStep out{Eigen::VectorXd::Zero(n), p, std::vector<bool>(n, false)};
  // Each round pins at least one more parameter, so m rounds suffice.
  for (int round = 0; round < m; ++round) {
    std::vector<int> open;
    for (int j : move)
      if (!out.pinned[j]) open.push_back(j);
    if (open.empty()) break;
    const int o = static_cast<int>(open.size());
    Eigen::MatrixXd sub(o, o);
    Eigen::VectorXd b(o);
    for (int k = 0; k < o; ++k) {
      // The right-hand side less what the pinned steps already account for.
      b(k) = rhs(open[k]);
      // With S = [2 1; 1 2], b = (-4, 1), p = (1, 1) and lower bounds 0, the first solve gives
      // (-3, 2). The first step is cut to -1, so the other right-hand side becomes 1 - 1*(-1) = 2
      // and its step 1.
      for (int j : move)
        if (out.pinned[j]) b(k) -= system(open[k], j) * out.delta(j);
      for (int l = 0; l < o; ++l) sub(k, l) = system(open[k], open[l]);
    }
    const Eigen::VectorXd x = sub.ldlt().solve(b);
    // Tested before the bounds, because NaN compares false with both and would pass as a step that
    // did not cross.
    if (!x.allFinite()) return std::nullopt;
    bool crossed = false;
    for (int k = 0; k < o; ++k) {
      const int j = open[k];
      const double to = p(j) + x(k);
      out.delta(j) = x(k);
      out.to(j) = to;
      if (to < box.lo(j) || to > box.hi(j)) {
        out.pinned[j] = true;
        out.to(j) = to < box.lo(j) ? box.lo(j) : box.hi(j);
        out.delta(j) = out.to(j) - p(j);
        crossed = true;
      }
    }
    if (!crossed) break;
  }
  return out;
}

}  // namespace sv::fitcore
