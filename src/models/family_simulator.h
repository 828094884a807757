// Simulated nuclear families under model 3A: each family's measurements are
// one draw from the multivariate normal distribution that the 30 parameters
// (six means, six variances, eighteen correlations) give it; under model 3B
// the correlations are those that fourteen path coefficients imply. Used to
// plan studies and to give the tests realistic data with a known truth.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "input/parameter_tables.h"

namespace loomkin::models {

using Parameters3a = std::array<double, input::kModel3aParameters>;
using Parameters3b = std::array<double, input::kModel3bParameters>;

// A plausible set: heritable phenotype and index, assortative mating.
Parameters3a default_parameters_3a();
// The same kind of family as paths: genetic and cultural transmission with
// Y = Z = V = W = 1 and M = U = 0, an index of the cultural environment
// (J = 0), means and variances as in model 3A's set.
Parameters3b default_parameters_3b();

// Reads "NAME value" lines over `base`; unknown names or bad numbers throw
// std::invalid_argument naming the line.
Parameters3a read_parameters_3a(std::istream& in, Parameters3a base);
Parameters3b read_parameters_3b(std::istream& in, Parameters3b base);

// The model 3A parameters of the families a path model describes: its means
// and variances, and the eighteen correlations its paths imply. Throws
// std::invalid_argument when a path lies outside its bounds or the paths
// break one of the model's constraints (a standardized variance or a spouse
// correlation above 1, U * M < 0): such a truth no fit could return.
Parameters3a parameters_3a_from_paths(const Parameters3b& paths);

struct SimulationSettings {
  int families = 300;
  int min_children = 1;
  int max_children = 3;
  double missing_rate = 0.0;  // probability that a phenotype or index is blank
  std::uint64_t seed = 1;
};

// The IDs of the data file have six digits.
inline constexpr int kMaxSimulatedFamilies = 999999;

// Whether the families fit the family data area (5000 families, 20000
// values) whatever the draws: what a run of the exported programs holds.
bool fits_family_area(const SimulationSettings& settings);

// A small deterministic generator (xoshiro256** seeded by splitmix64) with
// uniform and standard normal draws, the same on every platform.
class SimulationRandom {
 public:
  explicit SimulationRandom(std::uint64_t seed);
  double uniform();                // in [0, 1)
  double normal();                 // standard normal, polar method
  int integer(int low, int high);  // uniform in [low, high]

 private:
  std::uint64_t next();
  std::array<std::uint64_t, 4> state_;
  double spare_ = 0;
  bool has_spare_ = false;
};

// The data file records ID PO PH IN under kSimulatedFormat, one per individual:
// father, mother, then the children.
inline constexpr std::string_view kSimulatedFormat = "(F6.0,1X,F1.0,1X,F12.5,1X,F12.5)";

// Writes the families; throws std::invalid_argument when the settings are out
// of range or the parameters give some family size a covariance matrix that
// is not positive definite.
void simulate_families(const Parameters3a& truth,
                       const SimulationSettings& settings,
                       std::ostream& data);

// A job file for the data: the FM card and a LOOM-3A analysis section
// estimating every parameter from the default estimates.
void write_simulation_job(const SimulationSettings& settings, std::ostream& job);
// The same followed by a LOOM-3B analysis section: the paths H C P FF FM B I
// estimated from neutral starting values, the others fixed at their true
// values (with J free as well, the genetic paths of phenotype and index are
// hardly told apart), means and variances estimated.
void write_simulation_job_3b(const SimulationSettings& settings,
                             const Parameters3b& truth,
                             std::ostream& job);

// One "NAME value" line per parameter, as read_parameters_* read them.
void write_parameters(const Parameters3a& truth, std::ostream& out);
void write_parameters(const Parameters3b& truth, std::ostream& out);

}  // namespace loomkin::models
