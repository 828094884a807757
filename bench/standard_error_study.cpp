// Standard errors of LOOM-3B estimates against the spread of the estimates
// over replicate data sets, with the child's environment variance TC = 1 at
// the truth so that its constraint (CC(3) >= 0) is active in about half of
// the fits. For each estimated path: the standard deviation of the
// estimates, the median standard error and their ratio, for the polished
// fit (final-point standard errors, projected onto the active constraints)
// and the seed's fit (POLISH=0).
//
//   standard_error_study [replicates [families]]   (default 100 and 1000)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "input/family_store.h"
#include "models/family_simulator.h"
#include "models/path_model_3b.h"

namespace {

using namespace loomkin;

constexpr std::size_t kB = 9;  // the residual path of the child's environment
const std::array<const char*, 7> kPaths{"H", "C", "P", "FF", "FM", "B", "I"};

// The truth: the simulator's paths with B raised until TC = 1.
models::Parameters3b truth_on_the_constraint() {
  models::Parameters3b p = models::default_parameters_3b();
  auto tc_deficit = [&](double b) {
    p[kB] = b;
    loomkin_parms parms{};
    models::rhinit(std::span<const double>(p).first(models::kPathParameters), parms);
    std::array<double, models::kConstraints3b> cc{};
    models::constr(parms, cc);
    return cc[2];  // 1 - TC
  };
  double lo = 0.0, hi = 1.0;
  for (int k = 0; k < 60; ++k) ((tc_deficit(0.5 * (lo + hi)) > 0.0) ? lo : hi) = 0.5 * (lo + hi);
  p[kB] = lo;  // TC just below 1
  return p;
}

using bench::ConsoleSilenced;

struct Replicates {
  std::map<std::string, std::vector<double>> estimates, errors;
  int active = 0;  // fits ending with TC = 1
  int converged = 0;
  int fitted = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double standard_deviation(const std::vector<double>& v) {
  if (v.size() < 2) return NAN;
  double mean = 0.0, ss = 0.0;
  for (double x : v) mean += x / static_cast<double>(v.size());
  for (double x : v) ss += (x - mean) * (x - mean);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

void print(const char* title, const Replicates& r) {
  std::printf("\n%s: %d fits, %d converged, %d with TC = 1 at the end\n", title, r.fitted,
              r.converged, r.active);
  std::printf("  path   SD of estimates   median SE   SD / median SE\n");
  for (const char* name : kPaths) {
    const double sd = standard_deviation(r.estimates.at(name));
    const double se = median(r.errors.at(name));
    std::printf("  %-4s %17.5f %11.5f %16.3f\n", name, sd, se, sd / se);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int replicates = argc > 1 ? std::atoi(argv[1]) : 100;
  const int families = argc > 2 ? std::atoi(argv[2]) : 1000;
  const models::Parameters3b truth = truth_on_the_constraint();
  std::printf(
      "LOOM-3B standard errors against the spread of %d replicates of %d families;\n"
      "truth: the simulator's paths with B = %.6f (TC = 1)\n",
      replicates, families, truth[kB]);
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-standard-error-study";
  std::filesystem::create_directories(dir);
  Replicates polished, seed;
  for (int r = 1; r <= replicates; ++r) {
    models::SimulationSettings settings;
    settings.families = families;
    settings.seed = static_cast<std::uint64_t>(r);
    {
      std::ofstream data(dir / "sim.dat");
      models::simulate_families(models::parameters_3a_from_paths(truth), settings, data);
      std::ofstream job(dir / "sim.job");
      models::write_simulation_job_3b(settings, truth, job);
    }
    for (Replicates* into : {&polished, &seed}) {
      driver::RunRecord record;
      driver::JobOptions options;
      options.polish = into == &polished;
      {
        const ConsoleSilenced quiet;
        driver::run_job(driver::Program::loom3b,
                        {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                         (dir / "sim.terse").string(), (dir / "sim.prolix").string()},
                        record, input::FamilyCapacity::unlimited, options);
      }
      const driver::AnalysisRecord& a = record.analyses.at(0);
      if (!a.fit || a.fit->covariance != driver::CovarianceStatus::obtained) continue;
      ++into->fitted;
      into->converged += a.fit->converged;
      into->active += a.model_3b && a.model_3b->constraints.at(2).value >= 1.0 - 1e-6;
      for (const driver::ParameterRecord& p : a.parameters) {
        if (std::find_if(kPaths.begin(), kPaths.end(),
                         [&](const char* n) { return p.name == n; }) == kPaths.end())
          continue;
        into->estimates[p.name].push_back(p.estimate.value_or(NAN));
        if (p.standard_error) into->errors[p.name].push_back(*p.standard_error);
      }
    }
  }
  print("Polished fits, final-point standard errors", polished);
  print("Seed fits (POLISH=0), the optimizer's standard errors", seed);
  return 0;
}
