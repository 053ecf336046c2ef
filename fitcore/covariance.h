// Residuals of the current model and the data covariance that weights them.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sv::fitcore {

struct Misfit {
  std::vector<float> dmg;  // data - model at each selected lag
  float dvar = 0;          // mean squared residual
  float avenbin = 0;       // mean pair count
};

Misfit misfit(std::span<const float> data, std::span<const float> gm0, std::span<const int64_t> pairs);

// The data covariance v and the weight matrix vi. Both are diagonal n x n
// matrices and are kept as their diagonals; see times_diagonal for products.
struct DataCovariance {
  std::vector<float> v, vi;
};

// covif 0: unit weights. covif 1: v(i,i) = dvar/(c/avenbin), c the pair count
// of lag i, so lags with more pairs weigh more.
DataCovariance data_covariance(int32_t covif, float dvar, float avenbin, std::span<const int64_t> pairs);

// out = a*D for a p x n matrix a stored by columns (leading dimension p) and
// the n x n diagonal matrix D with diagonal d, with the result of the full
// product summed over the inner index from 0: element (k,j) is 0 + a(k,j)*d(j),
// unless a(k,i) is infinite or not a number for some i != j, whose product
// with the zero off the diagonal makes it NaN.
std::vector<float> times_diagonal(std::span<const float> a, int p, int n, std::span<const float> d);

}  // namespace sv::fitcore
