#include "demo/generator.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "console/outfile.h"
#include "demo/bathymetry.h"
#include "demo/common.h"
#include "demo/extract.h"
#include "demo/field.h"
#include "demo/kriging_samples.h"

namespace demo {

namespace {

void write_truth(const Options& opt, const Truth& t) {
  sv::OutputFile f(opt.out + "/truth.txt");
  auto& o = f.out();
  auto v = [&](const char* key, double value, const char* note) {
    o << key << " " << fmt("%.6g", value) << (note[0] ? "   # " : "") << note << "\n";
  };
  const VonKarman& g = t.grain;
  o << "# The models the demo data were drawn from (demo_gen, seed " << opt.seed << ")\n";
  o << "# grain size = trend_a + trend_b * depth + von Karman field + white noise\n";
  v("trend_a", t.trend_a, "phi");
  v("trend_b", t.trend_b, "phi per m of water depth");
  v("N2", g.n2, "white-noise variance");
  v("N2_table", g.n2 + t.rounding, "N2 plus the rounding of gs to 0.1 in the sample table");
  v("H2", g.h2, "variance of the von Karman part");
  v("H", std::sqrt(g.h2), "");
  v("Ko", g.ko, "1/km");
  v("nu", g.nu, "");
  v("angle", g.angle,
    g.isotropic() ? "isotropic: no major axis" : "degrees clockwise from north: the major axis, along the shelf");
  v("ratio", g.ratio,
    g.isotropic() ? "isotropic" : "minor range over major range: Ko along the major axis, Ko/ratio across");
  v("lo", std::sqrt((g.nu + 0.5) * 2) * 2 / g.ko,
    g.isotropic() ? "km, as fitgram reports it" : "km along the major axis, as fitgram reports it");
  v("lines", t.lines, "data lines of PAC_EXT.TXT");
  v("positions", t.positions, "distinct surface positions inside the box");
  v("outside", t.outside, "lines outside the box or on its edge");
  v("key_zero", t.key_zero, "lines with data key 0");
  v("gs_missing", t.gs_missing, "lines with mean grain size -99");
  v("deeper", t.deeper, "deeper intervals (not surface samples)");
  v("repeats", t.repeats, "repeated surface samples, on the line after their position's first");
  v("depth_missing", t.depth_missing, "positions with depth -99 (filled by cull)");
  v("krig_lines", t.krig_lines, "lines of the gridkrig input");
  v("krig_duplicates", t.krig_duplicates, "lines repeating the previous position");
  v("krig_H2", t.krig.h2, "gridkrig's model: C(h) = H2 exp(-Ko h) at nu = 0.5");
  v("krig_Ko", t.krig.ko, "1/km");
  v("krig_nu", t.krig.nu, "");
  f.commit();
}

}  // namespace

Truth generate(const Options& opt) {
  std::filesystem::create_directories(opt.out);
  Truth t;
  if (opt.model_set) t.grain = opt.model;
  if (opt.isotropic) t.grain.angle = 0, t.grain.ratio = 1;
  // Separate streams, so that a change in one file leaves the others alone.
  Rng rb(opt.seed), rs(opt.seed * 2654435761u + 1), rk(opt.seed * 40503u + 7);
  Bathymetry bathy = make_bathymetry(opt.cell, rb);
  write_bathymetry(bathy, opt.out + "/pac_bathy.asc");
  StationField sf;
  write_extract(opt, t, bathy, rs, sf);
  write_krig(opt, t, rk);
  write_truth(opt, t);
  if (!opt.field_out.empty()) {
    // A stream of its own: asking for the truth changes none of the data.
    Rng rf(opt.seed * 69069u + 3);
    std::vector<double> qlat, qlon;
    for (const auto& [lon, lat] : opt.field_at) qlat.push_back(lat), qlon.push_back(lon);
    const std::vector<double> f = conditional_field(sf.lat, sf.lon, sf.field, qlat, qlon, t.grain, rf);
    sv::OutputFile out(opt.field_out);
    for (size_t k = 0; k < qlat.size(); ++k) {
      const double depth = bathy.depth(qlat[k], qlon[k]);
      out.out() << fmt("%.6f", qlon[k]) << " " << fmt("%.6f", qlat[k]) << " "
                << (std::isnan(depth) ? std::string("NaN") : fmt("%.6f", t.trend_a + t.trend_b * depth + f[k])) << "\n";
    }
    out.commit();
  }
  return t;
}

}  // namespace demo
