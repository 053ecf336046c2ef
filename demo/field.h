// Gaussian random fields with the von Karman covariance, drawn at scattered
// positions. The correlation and the distance are computed here, in double
// precision and by the textbook formulas, not taken from the suite's
// libraries: the data must not share a fault with the programs that are
// checked against them.
#pragma once
#include <vector>

#include "demo/random.h"

namespace demo {

// Von Karman covariance model with white noise: C(0) = N2 + H2 and, at lag
// h > 0, C(h) = H2 * r^nu K_nu(r) / G0(nu) with r = Ko*h, G0(nu) = Gamma(nu) 2^(nu-1).
// Anisotropic when ratio < 1: h is then aniso_km, with the longest range
// (Ko's) along the azimuth angle and ratio times it across.
struct VonKarman {
  double n2, h2, ko, nu;
  double angle = 0;  // degrees clockwise from north, [0, 180)
  double ratio = 1;  // minor range over major range, (0, 1]
  bool isotropic() const { return ratio == 1; }
};

// r^nu K_nu(r) / G0(nu): 1 at r = 0, falling towards 0 (double precision).
double vk_correlation(double r, double nu);

// Distance in km on the flat-earth approximation the suite's programs use:
// 1000/9 km per degree, longitudes shortened by the cosine of the mean latitude.
double flat_km(double lat1, double lon1, double lat2, double lon2);

// The anisotropic lag in km: with the flat-earth offsets dx (east) and dy
// (north) that flat_km takes, along = dx sin(angle) + dy cos(angle), across =
// dx cos(angle) - dy sin(angle) and h = sqrt(along^2 + (across/ratio)^2).
double aniso_km(double lat1, double lon1, double lat2, double lon2, double angle_deg, double ratio);

// The lag the model's correlation takes between two positions: flat_km when
// the model is isotropic (whatever its angle), aniso_km otherwise.
double model_km(const VonKarman& m, double lat1, double lon1, double lat2, double lon2);

// One draw of a zero-mean Gaussian field with covariance
// H2 * vk_correlation(Ko * model_km) of the model m (its N2 plays no part)
// at the given positions (Cholesky factor of the full covariance matrix).
std::vector<double> simulate_field(const std::vector<double>& lat, const std::vector<double>& lon, const VonKarman& m,
                                   Rng& rng);

// One draw at the positions q of the field known to be z at the positions
// s: Gaussian with the covariance of simulate_field, conditioned on z (the
// same field that simulate_field drew at s, now evaluated elsewhere).
std::vector<double> conditional_field(const std::vector<double>& slat, const std::vector<double>& slon,
                                      const std::vector<double>& z, const std::vector<double>& qlat,
                                      const std::vector<double>& qlon, const VonKarman& m, Rng& rng);

}  // namespace demo
