// The verdict against the distance from the optimum, on fresh simulations:
// each data set is fitted with the seed's optimizer alone (POLISH=0) and
// with the polish, the lower -2 ln L of the two taken as the best known
// optimum. For each shape it counts the seed fits that end more than 0.01
// above it and how many of those the verdict flags, the seed fits flagged
// although within 0.01, and the polished fits that end more than 1e-3 above
// it or are flagged.
//
//   verdict_study [data sets per shape]   (default 8)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_silenced.h"
#include "driver/entry_points.h"
#include "input/family_store.h"
#include "models/family_simulator.h"

namespace {

using namespace loomkin;

using bench::ConsoleSilenced;

// Simulates data sets of eight shapes, fits each one twice and prints a table row per shape. For
// each data set main calls write_data_set, which puts sim.dat and sim.job in a temporary
// directory, and then calls fits on those files without and with the polish. The next data set
// overwrites the files, so both fits must finish before the next write. Results come back as fit
// records paired by analysis index; the report files are not read.
struct Shape {
  const char* name;
  bool model_3b;
  int families;
  int max_children;
  bool natural_units;
  const char* analyses;  // the analysis section, "<EOF>" card included
};

// One analysis that lists 12 U and V names and 18 R names, 30 in all; the closing card ends the
// section.
const char kAll3a[] =
    "PA ()\nIT (UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC,R12,R13,R14,\n"
    "    R15,R16,R23,R24,R25,R26,R34,R35,R36,R45,R46,R56,R55,R66,R65)\n<EOF>\n";
// Three PA and IT pairs give three analyses per data set, so eight data sets make 24 fits in a 3B
// row. Only the first pair gives the paths explicit values, and only the third lists J.
const char kPaths3b[] =
    "PA (H=0.3,C=0.3,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3)\n"
    "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n"
    "PA ()\n"
    "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n"
    "PA ()\n"
    "IT (H,C,P,FF,FM,B,I,J,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n<EOF>\n";

const Shape kShapes[] = {
    {"3A 100 families", false, 100, 3, false, kAll3a},
    {"3A 700 families", false, 700, 3, false, kAll3a},
    {"3A 2400 families 1-2 children", false, 2400, 2, false, kAll3a},
    {"3A 100 natural units", false, 100, 3, true, kAll3a},
    {"3A 700 natural units", false, 700, 3, true, kAll3a},
    {"3A 2400 natural units 1-2 ch.", false, 2400, 2, true, kAll3a},
    {"3B 300 families 1-4 children", true, 300, 4, false, kPaths3b},
    {"3B 1500 families 1-4 children", true, 1500, 4, false, kPaths3b},
};

void write_data_set(const std::filesystem::path& dir, const Shape& shape, int seed) {
  models::SimulationSettings settings;
  settings.families = shape.families;
  settings.max_children = shape.max_children;
  settings.seed = static_cast<std::uint64_t>(seed);
  models::Parameters3a truth =
      shape.model_3b ? models::parameters_3a_from_paths(models::default_parameters_3b())
                     : models::default_parameters_3a();
  // With v from 0 to 5 the first six entries become 100, 105 and so on to 125, the next six 200,
  // 190 and so on to 150; the remaining entries keep their defaults.
  if (shape.natural_units)
    for (std::size_t v = 0; v < 6; ++v) {
      truth[v] = 100.0 + 5.0 * static_cast<double>(v);
      truth[6 + v] = 200.0 - 10.0 * static_cast<double>(v);
    }
  std::ofstream data(dir / "sim.dat");
  models::simulate_families(truth, settings, data);
  std::ostringstream job;
  models::write_simulation_job(settings, job);
  // The simulator's job carries an analysis of its own, so its text is cut after the first EOF
  // card: the 6 covers the five-character marker and its newline.
  const std::string text = job.str();
  // Section 1, then the analyses in the program's section.
  const std::string section_1 = text.substr(0, text.find("<EOF>") + 6);
  // For 3B the extra card leaves one section empty, so that the analyses fall in the section after
  // it. The temporary stream closes at the end of this statement, before the job is read.
  std::ofstream(dir / "sim.job") << section_1 << (shape.model_3b ? "<EOF>\n" : "")
                                 << shape.analyses;
}

std::vector<driver::FitRecord> fits(const std::filesystem::path& dir, bool model_3b, bool polish) {
  driver::RunRecord record;
  driver::JobOptions options;
  options.polish = polish;
  {
    // The scope ends the silence right after the run, so that main's table rows still reach the
    // console.
    const ConsoleSilenced quiet;
    driver::run_job(model_3b ? driver::Program::loom3b : driver::Program::loom3a,
                    {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                     (dir / "sim.terse").string(), (dir / "sim.prolix").string()},
                    record, input::FamilyCapacity::unlimited, options);
  }
  std::vector<driver::FitRecord> out;
  // An analysis without a fit still adds a default record, which keeps index k on the same
  // analysis in both runs.
  for (const driver::AnalysisRecord& a : record.analyses)
    out.push_back(a.fit.value_or(driver::FitRecord{}));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int data_sets = argc > 1 ? std::atoi(argv[1]) : 8;
  const auto dir = std::filesystem::temp_directory_path() / "loomkin-verdict-study";
  std::filesystem::create_directories(dir);
  std::printf(
      "%d data sets per shape; 3B: three analyses each (neutral starts, default starts,\n"
      "default starts with J free)\n\n",
      data_sets);
  std::printf("%-31s %5s | %-27s | %-24s\n", "", "", "seed fits (POLISH=0)", "polished fits");
  std::printf("%-31s %5s | %8s %8s %9s | %8s %7s %7s\n", "shape", "fits", ">0.01", "flagged",
              "alarms", ">1e-3", "flagged", "worst");
  for (const Shape& shape : kShapes) {
    int count = 0, above = 0, caught = 0, alarms = 0, polished_above = 0, polished_flagged = 0;
    double worst = 0.0;
    for (int s = 1; s <= data_sets; ++s) {
      // Seeds differ between the data sets of a shape: 100 families with s = 1 give 100001. Shapes
      // with equal family counts share their seeds.
      write_data_set(dir, shape, 1000 * shape.families + s);
      const std::vector<driver::FitRecord> seed = fits(dir, shape.model_3b, false);
      const std::vector<driver::FitRecord> polished = fits(dir, shape.model_3b, true);
      for (std::size_t k = 0; k < seed.size() && k < polished.size(); ++k) {
        // One of the two gaps is therefore zero. With 1000.05 from the seed and 1000.00 from the
        // polish, the seed gap of 0.05 counts as above and the polished gap is 0.
        const double best = std::min(seed[k].minus_2_ln_l, polished[k].minus_2_ln_l);
        ++count;
        const double seed_above = seed[k].minus_2_ln_l - best;
        if (seed_above > 0.01) {
          ++above;
          // A fit is flagged when it has not converged; the bool adds 0 or 1, so above minus
          // caught is the number of misses.
          caught += !seed[k].converged;
        } else {
          alarms += !seed[k].converged;
        }
        const double polished_gap = polished[k].minus_2_ln_l - best;
        worst = std::max(worst, polished_gap);
        polished_above += polished_gap > 1e-3;
        polished_flagged += !polished[k].converged;
      }
    }
    std::printf("%-31s %5d | %8d %8d %9d | %8d %7d %7.1e\n", shape.name, count, above, caught,
                alarms, polished_above, polished_flagged, worst);
  }
  return 0;
}
