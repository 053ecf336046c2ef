// What a covariance model tells the programs about itself, as one constant
// of plain data: its parameters (names, domains, and the names as the JSON
// keys and an option's words), which of them make the isotropic model, the
// key of its characteristic length, and its functions: the correlation with
// its derivatives, lo, and the spectral draw of a field. Code that does not
// evaluate the model in a hot loop (help texts, messages, files, tests)
// reads it from here; the loops call the model's own inline functions
// (model/von_karman.h) with the same arguments.
//
// Von Karman is the one model. Its pieces are kept apart so that a model of
// two variables sharing Ko, nu and the axis fits beside it: the correlation
// and the spectrum take (Ko, nu) alone, the sills scale them where they are
// used, and the axis (angle, ratio) is the last two parameters.
#pragma once
#include <span>
#include <string>

#include "model/length.h"
#include "model/params.h"
#include "model/von_karman.h"

namespace sv::model {

struct CovarianceModel {
  const char* name;                       // in messages: "von Karman"
  std::span<const Parameter> parameters;  // by index; the names are the JSON keys
  int isotropic;                          // the first this many are the isotropic model, the rest the axis
  const char* length_key;                 // lo's JSON key and its word in the reports
  // rho(r; nu) at r = Ko*d, and with d rho/dr and d rho/d nu.
  double (*rho)(double r, double nu);
  numkit::VkRho (*rho_derivatives)(double r, double nu);
  // lo from the isotropic values, in single precision.
  float (*length)(std::span<const float, kCount> values);
  // |k| drawn from the spectrum at u in (0, 1], and the cosine of a wave.
  double (*wavenumber)(double u, const von_karman::Shape& shape);
  double (*spectral_cos)(double a);
};

inline constexpr CovarianceModel kVonKarman{
    .name = "von Karman",
    .parameters = kParameters,
    .isotropic = kCount,
    .length_key = kLengthName,
    .rho = von_karman::rho,
    .rho_derivatives = von_karman::rho_derivatives,
    .length = characteristic_length,
    .wavenumber = von_karman::wavenumber,
    .spectral_cos = von_karman::spectral_cos,
};

// The values an option takes, as its help names them: the isotropic ones
// ("N2,H2,Ko,nu"), all of them ("N2,H2,Ko,nu,ANGLE,RATIO", the axis in
// capitals) or either ("N2,H2,Ko,nu[,ANGLE,RATIO]").
enum class Form { kIsotropic, kAnisotropic, kEither };
std::string option_text(const CovarianceModel& m, Form form);

// Parameter i's domain as a help text writes it: "N2 >= 0", "H2 > 0",
// "0 < nu < 1", "angle in [0, 180)", "ratio in (0, 1]".
std::string bounds_text(const CovarianceModel& m, int i);

}  // namespace sv::model
