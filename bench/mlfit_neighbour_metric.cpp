// What choosing the Vecchia order and neighbours in the estimate's
// anisotropic metric changes against keeping those of the flat-earth
// distance: for each table, mlfit --anisotropic's fit both ways and the
// exact likelihood's fit, and how far each Vecchia estimate lies from the
// exact one in the exact fit's standard errors, and its log-likelihood.
//
// Usage: mlfit_neighbour_metric M TABLE...   (threads from MLFIT_THREADS)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mlfit/fit.h"
#include "mlfit/run.h"

namespace ml = sv::mlfit;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mlfit_neighbour_metric M TABLE...\n");
    return 2;
  }
  const int m = std::atoi(argv[1]);
  const char* env = std::getenv("MLFIT_THREADS");
  const int threads = env ? std::atoi(env) : 2;
  std::printf("%-12s %-9s %12s %12s  %s\n", "table", "fit", "loglik", "exact ll",
              "N2 H2 Ko nu angle ratio (exact SEs off)");
  for (int a = 2; a < argc; ++a) {
    const ml::Data d = ml::load(argv[a], false);
    const ml::ExactLikelihood exact(d, threads, true);
    const ml::Theta iso = ml::searched_start(exact, d, threads);
    const ml::Params start = ml::axes_search(exact, iso, threads);
    const ml::Theta v = ml::default_start(d, exact.extent_km());
    const ml::Bounds box = ml::model_box(v[0] + v[1], exact.extent_km());
    ml::FitOptions fo;
    fo.eval.threads = threads;
    const ml::FitResult ref = ml::fit(exact, start, box, fo);
    std::printf("%-12s %-9s %12.4f %12.4f  %.4g %.4g %.4g %.4g %.4g %.4g\n", argv[a], "exact", ref.at.loglik,
                ref.at.loglik, ref.theta[0], ref.theta[1], ref.theta[2], ref.theta[3], ref.theta[4], ref.theta[5]);
    for (bool follow : {false, true}) {
      ml::VecchiaLikelihood lik(d, m, threads, true);
      ml::FitOptions vo = fo;
      if (follow) vo.rechoose = ml::follow_metric(lik, threads);
      const ml::FitResult r = ml::fit(lik, start, box, vo);
      sv::mlfit::EvalOptions plain;
      plain.threads = threads;
      plain.derivatives = false;
      const double at_exact = exact.evaluate(r.theta, plain).loglik;
      std::printf("%-12s %-9s %12.4f %12.4f ", argv[a], follow ? "estimate" : "flat", r.at.loglik, at_exact);
      for (int j = 0; j < 6; ++j) {
        double diff = r.theta[j] - ref.theta[j];
        if (j == 4) diff = std::remainder(diff, 180.0);
        std::printf(" %+.3f", diff / ref.error[j]);
      }
      std::printf("  (%zu choices)\n", r.rechosen.size());
    }
  }
  return 0;
}
