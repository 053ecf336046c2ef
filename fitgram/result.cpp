/*
 * Builds the JSON text of a fit record in memory, then writes it out through an output file that
 * is committed last.
 */
#include "result.h"

#include <nlohmann/json.hpp>

#include "console/format.h"
#include "console/json_number.h"
#include "console/outfile.h"
#include "model/fit_json.h"

namespace sv::fitgram {

std::string result_json(const FitRecord& r) {
  // Keys in the order of the report, not sorted.
  nlohmann::ordered_json j;
  model::put_fit(j, r.params, r.last.vms, {r.last.xl0, r.last.vxl0});
  if (r.anisotropy)
    model::put_anisotropy(j, r.anisotropy->angle, r.anisotropy->angle_error, r.anisotropy->ratio,
                          r.anisotropy->ratio_error);
  // Assigned directly, a float would widen to double and 0.1f would print as 0.10000000149011612.
  j["misfit"] = json_number(r.last.dvar);
  j["mean_pairs"] = json_number(r.last.avenbin);
  j["steps"] = r.steps;
  j["converged"] = r.converged;
  j["stopped"] = r.stopped;
  j["damped"] = r.damped;
  j["weights"] = r.weights;
  j["max_lag"] = json_number(r.max_lag);
  j["start_index"] = r.start_index;
  j["lags"] = r.lags;
  // Tests directions rather than anisotropy: a directional fit that ran no step still lists its
  // files, but has no angle or ratio.
  if (!r.directions.empty()) {
    j["files"] = r.files;
    nlohmann::ordered_json dirs = nlohmann::ordered_json::array();
    for (double d : r.directions) dirs.push_back(json_number(d));
    j["directions"] = dirs;
  }
  return j.dump(2) + "\n";
}

void write_result(const std::string& path, const FitRecord& r) {
  OutputFile f(path);
  f.out() << result_json(r);
  // Reached only once the whole text is built and streamed; an exception before it skips the
  // rename.
  f.commit();
}

}  // namespace sv::fitgram
