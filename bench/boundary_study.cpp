// The likelihood-ratio test at a boundary, on null data: families drawn
// from a path model whose genetic path to the index J is 0 (its lower
// bound) are fitted with J estimated and with J fixed at 0. The statistic's null
// distribution is 1/2 chi-square(0) + 1/2 chi-square(1), not chi-square(1):
// at the 5% level the mixture's p-value (the run record's p_value_boundary)
// should reject about 5% of the data sets, the plain chi-square(1) p-value
// about 2.5%. Exits 1 when the mixture's rate lies outside 3.3-6.8%.
//
//   boundary_study [data sets] [families]   (default 1000 and 300)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "models/family_simulator.h"

namespace {

using namespace loomkin;

const char kJob[] =
    "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n<EOF>\n"
    "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0.1,W=1)\n"
    "IT (H,C,P,FF,FM,B,I,J,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n"
    "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0,W=1)\n"
    "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n<EOF>\n";

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int families = argc > 2 ? std::atoi(argv[2]) : 300;
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-boundary-study";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "study.job") << kJob;
  const models::Parameters3b truth = models::default_parameters_3b();  // J = 0
  const models::Parameters3a correlations = models::parameters_3a_from_paths(truth);

  int used = 0, mixture = 0, plain = 0, on_bound = 0;
  int omitted[3] = {};  // not fitted, not nested, not converged
  for (int s = 1; s <= sets; ++s) {
    models::SimulationSettings settings;
    settings.families = families;
    settings.seed = static_cast<std::uint64_t>(s);
    {
      std::ofstream data(dir / "study.dat");
      models::simulate_families(correlations, settings, data);
    }
    driver::RunRecord record;
    try {
      const bench::ConsoleSilenced quiet;
      driver::run_job(driver::Program::loom3b,
                      {(dir / "study.job").string(), (dir / "study.dat").string(),
                       (dir / "study.terse").string(), (dir / "study.prolix").string()},
                      record);
    } catch (...) {
      continue;
    }
    const driver::LikelihoodRatioTable table = driver::likelihood_ratios(record.analyses);
    if (table.entries.size() != 1 || !table.entries[0].p_value_boundary) {
      for (const auto& o : table.omitted) ++omitted[static_cast<int>(o.reason)];
      continue;
    }
    const driver::LikelihoodRatio& e = table.entries[0];
    ++used;
    on_bound += e.statistic <= 1e-6;
    mixture += *e.p_value_boundary < 0.05;
    plain += e.p_value && *e.p_value < 0.05;
  }
  const double rate = used ? 100.0 * mixture / used : 0.0;
  std::printf("%d of %d data sets with a test (both fits converged), %d families each\n", used,
              sets, families);
  std::printf("no test: %d not fitted, %d not nested, %d not converged\n", omitted[0], omitted[1],
              omitted[2]);
  std::printf("J estimated on its bound (statistic 0): %.1f%%\n",
              used ? 100.0 * on_bound / used : 0.0);
  std::printf("rejected at 5%%: chi-bar-square %.2f%%, plain chi-square(1) %.2f%%\n", rate,
              used ? 100.0 * plain / used : 0.0);
  const bool within = rate >= 3.3 && rate <= 6.8;
  std::printf("chi-bar-square rate %s 3.3-6.8%%\n", within ? "within" : "OUTSIDE");
  return within ? 0 : 1;
}
