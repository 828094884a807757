// loomkin simulate: data and job files of simulated nuclear families.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/command.h"
#include "cli/simulated_pedigree.h"
#include "models/family_simulator.h"

namespace loomkin::cli {
namespace {

// Draws families from a true model and writes them with matching job files, and on request as a
// pedigree. run reads the options into settings and then calls the simulate template with the
// default parameters of model 3A or 3B. Small overloads hide the difference between the two
// parameter types, so that simulate has one body for both. The files are written in a fixed order
// because the pedigree is made from the data and job files already on disk.
constexpr std::string_view kUsage =
    "usage: loomkin simulate --out PREFIX [--model 3a|3b] [--families N]\n"
    "                        [--children MIN:MAX] [--missing RATE] [--seed S]\n"
    "                        [--params FILE] [--pedigree csv|fam [--generations 2|3]]\n\n"
    "Draws N nuclear families (father, mother and MIN to MAX children, each with a\n"
    "phenotype PH and an index IN) from model 3A's multivariate normal distribution\n"
    "and writes PREFIX.dat (the data file), PREFIX.job (its job file: the FM card\n"
    "and a LOOM-3A analysis estimating every parameter) and PREFIX.true (the true\n"
    "parameters, one NAME VALUE line each). Each phenotype and index is blank\n"
    "(missing) with probability RATE. The same seed gives the same files.\n\n"
    "With --model 3b the truth is a path model: the families' correlations are\n"
    "those its fourteen paths imply, PREFIX.true holds the paths, means and\n"
    "variances, and the job file also gets a LOOM-3B analysis estimating the\n"
    "paths H C P FF FM B I with the means and variances.\n\n"
    "With --pedigree the same families are also written as a pedigree, one line\n"
    "per person under random IDs and in shuffled order. csv writes PREFIX.ped.csv\n"
    "(fid,iid,pat,mat,sex,spouse,ph,in; each father names his mate as spouse)\n"
    "and PREFIX.ped.job (FM (PEDIGREE) ID PO PH IN); fam writes PREFIX.fam (FID\n"
    "IID PAT MAT SEX PHENO, the phenotype alone, -9 missing) and PREFIX.ped.job\n"
    "(FM (FAM) ID PO PH and an analysis of the phenotype); a .fam file holds no\n"
    "couple without children: with --children 0:B such parents are persons in\n"
    "no family there. With --generations 3 every second family's father is the\n"
    "first child of the family before it: a three-generation pedigree, whose\n"
    "families are no longer those of PREFIX.dat.\n\n"
    "  --model M         3a (default) or 3b: the model of the truth\n"
    "  --families N      number of families, at most 999999 (default 300)\n"
    "  --children A:B    children per family, drawn uniformly (default 1:3)\n"
    "  --missing RATE    missing-value rate, 0 <= RATE < 1 (default 0)\n"
    "  --seed S          seed of the generator (default 1)\n"
    "  --params FILE     NAME VALUE lines overriding the built-in parameters\n"
    "  --pedigree FORM   csv or fam: also write the families as a pedigree\n"
    "  --generations G   2 (default) or 3: generations of the pedigree\n";

int run(std::span<const std::string_view> args);
const Command kSimulate{"simulate", "write data and job files of simulated families", kUsage, run};
// Stands after kSimulate because its constructor reads that object.
const Registration registration(kSimulate);

// True when the whole text is one number. For "3x" value is already 3 when false is returned, so a
// caller must not use it after a failure.
template <class T>
bool parse_number(std::string_view text, T& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The writer is not called when the file cannot be opened. Both that and a failed write are
// reported here, and the stream is closed on return, so the next step can read the file.
bool write_file(const std::string& name, auto&& writer) {
  std::ofstream out(name);
  if (out) writer(out);
  if (!out) std::fprintf(stderr, "loomkin simulate: cannot write %s\n", name.c_str());
  return static_cast<bool>(out);
}

// Overloads by parameter type: simulate calls read_parameters without knowing the model, and
// `base` supplies the values to start from.
models::Parameters3a read_parameters(std::istream& in, const models::Parameters3a& base) {
  return models::read_parameters_3a(in, base);
}
models::Parameters3b read_parameters(std::istream& in, const models::Parameters3b& base) {
  return models::read_parameters_3b(in, base);
}
// Model 3A's truth is already in the form the simulator takes, so its own reference is returned;
// the 3B overload computes a new object from the paths.
const models::Parameters3a& families_truth(const models::Parameters3a& truth) { return truth; }
models::Parameters3a families_truth(const models::Parameters3b& truth) {
  return models::parameters_3a_from_paths(truth);
}
// The truth is not needed for this job; the unnamed parameter gives both overloads the same call.
void write_job(const models::SimulationSettings& settings,
               const models::Parameters3a&,
               std::ostream& out) {
  models::write_simulation_job(settings, out);
}
void write_job(const models::SimulationSettings& settings,
               const models::Parameters3b& truth,
               std::ostream& out) {
  models::write_simulation_job_3b(settings, truth, out);
}

// The three files of a truth of either model (model 3A's 30 parameters or
// model 3B's 26), the defaults overridden by the parameters file.
// The pedigree files of the data and job files just written.
bool write_pedigree(const std::string& prefix, const PedigreeSettings& pedigree) {
  // Both files must be complete by now; simulate ensures this by calling here last, after their
  // write_file calls have succeeded.
  std::ifstream data(prefix + ".dat"), job(prefix + ".job");
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string holding the whole job file.
  std::string job_text((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
  const std::string name = prefix + (pedigree.form == PedigreeForm::csv ? ".ped.csv" : ".fam");
  // The job is written only if the pedigree file succeeded.
  return write_file(name,
                    [&](std::ostream& out) { write_simulated_pedigree(data, pedigree, out); }) &&
         write_file(prefix + ".ped.job", [&](std::ostream& out) {
           out << simulated_pedigree_job(job_text, pedigree.form);
         });
}

template <class Truth>
int simulate(const std::string& prefix,
             const std::string& params,
             const models::SimulationSettings& settings,
             const std::optional<PedigreeSettings>& pedigree,
             Truth truth) {
  // An empty name means that no parameters file was given and the defaults stay.
  if (!params.empty()) {
    std::ifstream in(params);
    // Caught in run, which puts the file name before the message.
    if (!in) throw std::invalid_argument("cannot read the parameters file");
    truth = read_parameters(in, truth);
  }
  // Binds to `truth` itself for model 3A and keeps the computed temporary alive for 3B. It has to
  // come after the parameters file is read, or the families would be drawn from the defaults.
  const models::Parameters3a families = families_truth(truth);
  // The chain stops at the first file that fails; files written before it remain.
  bool written =
      write_file(prefix + ".dat",
                 [&](std::ostream& out) { models::simulate_families(families, settings, out); }) &&
      write_file(prefix + ".job", [&](std::ostream& out) { write_job(settings, truth, out); }) &&
      write_file(prefix + ".true",
                 [&](std::ostream& out) { models::write_parameters(truth, out); }) &&
      (!pedigree || write_pedigree(prefix, *pedigree));
  return written ? kCompleted : kStopped;
}

int run(std::span<const std::string_view> args) {
  models::SimulationSettings settings;
  std::string prefix, params;
  bool path_model = false;
  std::optional<PedigreeSettings> pedigree;
  // Kept apart from `pedigree` because --generations may come before --pedigree.
  int generations = 2;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view option = args[i];
    // Options here come strictly in pairs, so an argument without a partner is an error; in "--out
    // a b" the message names b.
    if (i + 1 == args.size())
      return usage_error(kSimulate, "missing value after " + std::string(option));
    std::string_view value = args[++i];
    bool ok = true;
    if (option == "--out") {
      prefix = value;
    } else if (option == "--model") {
      ok = value == "3a" || value == "3b";
      path_model = value == "3b";
    } else if (option == "--pedigree") {
      ok = value == "csv" || value == "fam";
      // Replaces the settings as a whole, so generations and seed are filled in after the loop.
      pedigree = PedigreeSettings{value == "csv" ? PedigreeForm::csv : PedigreeForm::fam};
    } else if (option == "--generations") {
      ok = parse_number(value, generations) && (generations == 2 || generations == 3);
    } else if (option == "--params") {
      params = value;
    } else if (option == "--families") {
      ok = parse_number(value, settings.families);
    } else if (option == "--seed") {
      ok = parse_number(value, settings.seed);
    } else if (option == "--missing") {
      ok = parse_number(value, settings.missing_rate);
    } else if (option == "--children") {
      std::size_t colon = value.find(':');
      // For "1:3" the colon is at 1 and the limits become 1 and 3; a plain "3" has no colon and is
      // refused.
      ok = colon != std::string_view::npos &&
           parse_number(value.substr(0, colon), settings.min_children) &&
           parse_number(value.substr(colon + 1), settings.max_children);
    } else {
      return usage_error(kSimulate, "unknown option " + std::string(option));
    }
    if (!ok)
      return usage_error(kSimulate,
                         "bad value '" + std::string(value) + "' for " + std::string(option));
  }
  if (prefix.empty()) return usage_error(kSimulate, "--out PREFIX is required");
  // Asking for 2 generations without a pedigree passes, as it equals the default.
  if (generations != 2 && !pedigree)
    return usage_error(kSimulate, "--generations needs --pedigree");
  if (pedigree) {
    // Done once all options are read, so --seed and --generations count wherever they stand.
    pedigree->generations = generations;
    pedigree->seed = settings.seed;
  }
  // A note only: the simulation goes on and the exit status is not changed by it.
  if (!models::fits_family_area(settings))
    std::printf(
        "loomkin simulate: note: the families may exceed the 5000 families or 20000 values of\n"
        "the family data area, which only the exported entry points loom3a_ and loom3b_ keep;\n"
        "loomkin 3a, loomkin 3b and R's loom3a() and loom3b() read any number\n");
  try {
    // The type of the default parameters selects the simulate instance and with it the overloads;
    // one of the two calls runs.
    return path_model ? simulate(prefix, params, settings, pedigree, models::default_parameters_3b())
                      : simulate(prefix, params, settings, pedigree, models::default_parameters_3a());
  } catch (const std::invalid_argument& error) {
    // With a parameters file p.txt that cannot be opened this prints "loomkin simulate: p.txt:
    // cannot read the parameters file"; without one the name and colon are left out.
    std::fprintf(stderr, "loomkin simulate: %s%s%s\n", params.empty() ? "" : params.c_str(),
                 params.empty() ? "" : ": ", error.what());
    return kStopped;
  }
}

}  // namespace
}  // namespace loomkin::cli
