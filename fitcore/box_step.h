// The step of a bounded Newton-like fit: solve S d = b on the parameters
// that move; a parameter whose step would leave the box goes onto its bound,
// and the others are solved again with that step given, until no step
// crosses. The trust-region loop (S = J'J + lambda D, b = -J'r) and mlfit's
// scoring (S = the information, b = the score) both take it.
#pragma once
#include <Eigen/Dense>
#include <optional>
#include <vector>

namespace sv::fitcore {

struct Bounds {
  Eigen::VectorXd lo, hi;  // lo <= p <= hi; +-infinity for none
};

struct BoxStep {
  Eigen::VectorXd delta;     // the step of each parameter: 0 where it does not move, bound - p where pinned
  Eigen::VectorXd to;        // p + delta, and the bound itself where pinned
  std::vector<bool> pinned;  // moved onto a bound
};

// `move` lists the moving parameters' indices into p, ascending; `system`
// and `rhs` are indexed as p. Nothing when a solve has no finite solution
// (a singular or non-finite system).
std::optional<BoxStep> box_step(const Eigen::MatrixXd& system, const Eigen::VectorXd& rhs, const std::vector<int>& move,
                                const Eigen::VectorXd& p, const Bounds& box);

}  // namespace sv::fitcore
