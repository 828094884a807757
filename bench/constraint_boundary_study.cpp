// The path model against the saturated analysis when a constraint of the
// path model lies on its boundary in truth: families drawn from paths with
// H^2 + C^2 = 1 (P = M = U = 0, so that R = 0: no residual variance of the
// phenotype, the constraints on the child's and the adult's phenotypic
// variance at 0) are fitted by LOOM-3A with every parameter free and by
// LOOM-3B with H C P FF FM B I and the moments free, and compared. Where the
// estimates put the constraint in the verdict's working set the comparison
// gives the chi-bar-square p-value of one restriction, 1/2 chi-square(df) +
// 1/2 chi-square(df + 1); elsewhere only the plain chi-square(df) one.
//
// Printed: the share of data sets with the constraint active at the
// estimates, and the rates of rejection at 5% by (a) the comparison's
// p-value as a user takes it (p_value_boundary where given, p_value
// otherwise), (b) the plain p_value everywhere, (c) the mixture applied to
// every data set (the null distribution when the truth is on the boundary).
// Exits 1 when (a) lies outside 3.3-6.8%.
//
//   constraint_boundary_study [data sets] [families]   (default 400 and 300)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "driver/model_comparison.h"
#include "models/family_simulator.h"
#include "models/fit_indices.h"

namespace {

using namespace loomkin;

// The analysis of `program` in the run of the job on the data; none when
// the run stopped or the record cannot be read back.
std::optional<driver::RecordedAnalysis> fitted(driver::Program program,
                                               const std::filesystem::path& dir) {
  driver::RunRecord record;
  try {
    const bench::ConsoleSilenced quiet;
    driver::run_job(program,
                    {(dir / "study.job").string(), (dir / "study.dat").string(),
                     (dir / "study.terse").string(), (dir / "study.prolix").string()},
                    record);
  } catch (...) {
    return std::nullopt;
  }
  std::string problem;
  return driver::read_recorded_analysis(driver::run_record_json(record), 1, problem);
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 400;
  const int families = argc > 2 ? std::atoi(argv[2]) : 300;
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-constraint-boundary-study";
  std::filesystem::create_directories(dir);

  models::Parameters3b truth = models::default_parameters_3b();
  truth[0] = 0.6;  // H
  truth[1] = 0.8;  // C
  truth[6] = 0.0;  // P
  const models::Parameters3a correlations = models::parameters_3a_from_paths(truth);
  models::SimulationSettings settings;
  settings.families = families;
  {
    std::ofstream job(dir / "study.job");
    models::write_simulation_job_3b(settings, truth, job);
  }

  int used = 0, active = 0, refused = 0, as_given = 0, plain = 0, mixture_everywhere = 0;
  int active_mixture = 0, active_plain = 0;
  std::map<std::string, int> refusals;
  for (int s = 1; s <= sets; ++s) {
    settings.seed = static_cast<std::uint64_t>(s);
    {
      std::ofstream data(dir / "study.dat");
      models::simulate_families(correlations, settings, data);
    }
    const auto saturated = fitted(driver::Program::loom3a, dir);
    const auto path = fitted(driver::Program::loom3b, dir);
    if (!saturated || !path) {
      ++refused;
      ++refusals["a run stopped"];
      continue;
    }
    const driver::ComparisonOutcome outcome = driver::compare_analyses(*saturated, *path);
    if (!outcome.comparison) {
      ++refused;
      ++refusals[outcome.refusal];
      continue;
    }
    const driver::Comparison& c = *outcome.comparison;
    ++used;
    const bool at_boundary = c.p_value_boundary.has_value();
    active += at_boundary;
    as_given += c.p_value_boundary.value_or(c.p_value) < 0.05;
    plain += c.p_value < 0.05;
    mixture_everywhere += models::chi_bar_square_survival(c.chi_square, c.df, 1) < 0.05;
    if (at_boundary) {
      active_mixture += *c.p_value_boundary < 0.05;
      active_plain += c.p_value < 0.05;
    }
  }
  auto percent = [](int k, int n) { return n ? 100.0 * k / n : 0.0; };
  std::printf("%d of %d data sets compared, %d families each; %d refused:\n", used, sets,
              families, refused);
  for (const auto& [why, count] : refusals) std::printf("  %4d %s\n", count, why.c_str());
  std::printf("a constraint active at the LOOM-3B estimates: %.1f%% (%d)\n", percent(active, used),
              active);
  std::printf("rejected at 5%%: as given (boundary p where given) %.2f%%, plain chi-square(df) "
              "%.2f%%, mixture everywhere %.2f%%\n",
              percent(as_given, used), percent(plain, used), percent(mixture_everywhere, used));
  std::printf("of the sets with an active constraint: mixture %.2f%%, plain %.2f%%\n",
              percent(active_mixture, active), percent(active_plain, active));
  const double rate = percent(as_given, used);
  const bool within = rate >= 3.3 && rate <= 6.8;
  std::printf("rate as given %s 3.3-6.8%%\n", within ? "within" : "OUTSIDE");
  return within ? 0 : 1;
}
