// The pieces the damped fit is built from, shared by its step (damped.cpp)
// and the searches that carry it over the model's jumps (damped_search.cpp).
// Internal to fitgram.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "lags.h"
#include "model.h"

namespace sv::fitgram::damped_detail {

constexpr double kLambdaStart = 1e-3;  // damping of a first step, relative to the diagonal

struct Problem {
  const Selection& sel;
  std::array<int32_t, 4> fp{};
  int32_t covif = 0;
  std::vector<double> q;          // weight of each lag in the misfit (mean 1 with pair counts)
  Params lo{}, hi{};              // the box the free parameters stay in
};

// The model at one parameter vector and its weighted misfit.
struct Point {
  Params mo{};
  float g0i = 0;
  std::vector<float> gm0;
  double s = 0;  // sum of q(i)*(data(i) - model(i))^2; NaN when not finite
};


Point evaluate(const Problem& pb, const Params& mo);

// One Levenberg-Marquardt step from cur with the columns gg (n x 4 by
// columns, free ones used): the damping grows until a step lowers the misfit.
// False when no try lowered it.
bool damped_step(const Problem& pb, const std::vector<int>& cols, const Point& cur, const std::vector<float>& gg,
                 double& lambda, Point& next);

// Central differences of the model itself in the free parameters.
std::vector<float> numeric_columns(const Problem& pb, const std::vector<int>& cols, const Point& p,
                                   const std::array<float, 4>& err);

// Searches for a lower misfit near `from` where the damped steps stall: the
// neighbouring pieces of Ko between the model's jumps, and a small simplex.
// True, with the point in `found`, when one is lower than `from`.
bool piece_search(const Problem& pb, const std::vector<int>& cols, const Point& from, const std::array<float, 4>& err,
                  Point& found);
bool simplex_search(const Problem& pb, const std::vector<int>& cols, const Point& from,
                    const std::array<float, 4>& err, Point& found);

}  // namespace sv::fitgram::damped_detail
