// What bootgram shows: the printed summary, the JSON file and the page.
#pragma once
#include <array>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "bootstrap.h"

namespace sv::bootgram {

using Summary = std::array<Spread, kAnisotropicQuantities>;

// The data, the fit and one line per quantity: fit, se, the five
// percentiles and the failed refits ("fixed" for a held quantity). The
// anisotropic form has a line per direction for the lags, and the angle and
// the ratio after lo.
void print_report(std::ostream& out, const Settings& s, const Result& r, const Summary& sum);

// {"fit": {...}, "bootstrap": {"replicates", "failed", "N2": {"se", "p2.5", ...}, ...}}.
// Numbers are single-precision values written with their shortest text.
// The anisotropic form adds "angle" and "ratio" after "lo" in both, and
// "directions" and "tolerance" at the end.
// `value`: the column analysed as the table names it (with table options).
nlohmann::ordered_json to_json(const Settings& s, const Summary& sum, const std::string& value = "");
void write_json(const std::string& path, const nlohmann::ordered_json& j);

// Data (solid), fitted model (dashed) and the band between the 2.5 and 97.5 %
// points of the replicates' semivariances at each lag (thin lines, blue).
// The anisotropic form draws fitgram's directional page instead: each
// direction's entries and the fitted model at that direction, without the
// band.
void draw_page(const std::string& file, const Result& r);

// The report step of a run: the summary on `out`, then the JSON file when
// `json` names one and the page, shown, when `page` asks for it.
void report(std::ostream& out, const Settings& s, const Result& r, const std::string& json, bool page);

// Band edges at each entry of the data's semivariogram (isotropic form).
struct Band {
  std::vector<float> low, high;
};
Band replicate_band(const Result& r);

}  // namespace sv::bootgram
