// Demo data for the suite: a raw seabed-sample extract off the west coast of
// North America, the bathymetry grid under it, and a set of scattered samples
// for gridkrig, all drawn from known models so that a run of the pipeline can
// be checked against the truth.
//
// The generator keeps its own correlation and distance code (field.h) on
// purpose, in double precision and by the textbook formulas, rather than
// using the suite's libraries: data made with the code they check could not
// show that code's faults.
//
// Its parts: random.h (the numbers), field.h (random fields), bathymetry.h
// (the seafloor grid), extract.h (the raw extract) and kriging_samples.h
// (gridkrig's input); generate() writes them all.
#pragma once
#include "demo/bathymetry.h"
#include "demo/extract.h"
#include "demo/field.h"
#include "demo/options.h"
#include "demo/random.h"

namespace demo {

// Writes PAC_EXT.TXT, pac_bathy.asc, truth.txt and krig_truth.txt into
// options.out and the gridkrig input at options.krig_path; with field_out,
// also the true mean grain size (trend at the model depth plus the field,
// without noise) at the positions of field_at: "lon lat value" lines, NaN
// where the model seafloor has no depth.
Truth generate(const Options& options);

}  // namespace demo
