// Simulated families for whole fits, shared by the tests and the benchmarks:
// families drawn from model 3A's default parameters, written as a job's data
// file and read through its data description into the family area like any
// job's data; and the options of an analysis with the analysis cards'
// defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "driver/entry_points.h"
#include "fit/model_fit.h"
#include "io/record_io.h"
#include "models/family_simulator.h"

namespace loomkin::test {

// Writes sim.dat and sim.job into `dir` and runs the job's data step (a
// LOOM-3A run of no analysis), which leaves the families in the family area.
inline void load_simulated_families(const std::filesystem::path& dir,
                                    const models::SimulationSettings& settings) {
  std::filesystem::create_directories(dir);
  {
    std::ofstream data(dir / "sim.dat");
    models::simulate_families(models::default_parameters_3a(), settings, data);
    std::ofstream job(dir / "sim.job");
    job << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n<EOF>\n<EOF>\n";
  }
  driver::run_job(driver::Program::loom3a,
                  {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                   (dir / "sim.terse").string(), (dir / "sim.prolix").string()});
}

// Opens the units of a fit's reports on /dev/null.
inline void open_discarded_reports(int terse_unit, int prolix_unit) {
  io::open(terse_unit, "/dev/null", io::OpenStatus::unknown);
  io::open(prolix_unit, "/dev/null", io::OpenStatus::unknown);
}

// The options of an analysis of model `ifun` with the defaults of the
// analysis cards (H = TOL = 1E-4 and TRUPB = 0.1 as single-precision values
// read from a card), its trace off, writing to `terse_unit` and
// `prolix_unit`.
inline fit::ModelFitOptions card_default_options(std::int32_t ifun,
                                                 std::int32_t inlc,
                                                 int terse_unit,
                                                 int prolix_unit) {
  fit::ModelFitOptions options;
  options.h = options.tol = static_cast<double>(1.0e-4f);
  options.trupb = 0.09999999873689375;
  options.inlc = inlc;
  options.ivar = 1;
  options.iverb = 0;
  options.terse_unit = terse_unit;
  options.prolix_unit = prolix_unit;
  options.ifun = ifun;
  return options;
}

}  // namespace loomkin::test
