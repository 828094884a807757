// Whole LOOM-3B jobs: a fit of families simulated from a path model against
// the paths they were drawn from, constraints held as equalities, the variance
// components, and the structure of the report of a small fixed job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/analysis_terse.h"
#include "input/parameter_tables.h"
#include "loomkin/models.h"
#include "models/family_simulator.h"
#include "models/path_model_3b.h"
#include "models/variance_components.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::string kSmallJob = LOOMKIN_TEST_DATA "/fit3b/small.job";
const std::string kSmallData = LOOMKIN_TEST_DATA "/fit3b/small.dat";

std::size_t find_line(const std::vector<std::string>& lines,
                      const std::string& start,
                      std::size_t from = 0) {
  for (std::size_t k = from; k < lines.size(); ++k)
    if (lines[k].starts_with(start)) return k;
  ADD_FAILURE() << "no line starts with '" << start << "' after line " << from;
  return lines.size();
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  for (double x; in >> x;) out.push_back(x);
  return out;
}

// One analysis of a LOOM-3B report: its summary, parameter blocks, expected
// correlations and variance components page.
struct Analysis3b {
  double minus_2_ln_l = 0.0;
  std::map<std::string, std::array<double, 3>> parameters;  // estimate, U-score, SE
  std::vector<std::string> at_bound;
  std::array<std::array<double, 6>, 6> correlations{};  // [row b][column a], a <= b
  double sibling_self_index = 0.0;
  std::array<std::array<double, 4>, 4> components{};  // rows G C COV RES: child, se, adult, se
  double ge_correlation = 0.0;
  std::array<double, 10> constraint_quantities{};
};

Analysis3b analysis_at(const std::vector<std::string>& lines, std::size_t summary) {
  Analysis3b a;
  const std::string& s = lines[summary];
  a.minus_2_ln_l = std::stod(s.substr(s.find("-2 LN L =") + 9));
  std::size_t k = summary;
  for (int block = 0; block < 3; ++block) {
    k = find_line(lines, " PARAMETER:", k + 1);
    std::istringstream names(lines[k].substr(11));
    const auto est = numbers(lines[k + 1].substr(11)), u = numbers(lines[k + 2].substr(11)),
               se = numbers(lines[k + 3].substr(11));
    std::size_t i = 0;
    for (std::string name; names >> name; ++i) a.parameters[name] = {est.at(i), u.at(i), se.at(i)};
    if (lines[k + 4].starts_with(" (AT BOUND)")) {
      std::istringstream marked(lines[k + 4].substr(11));
      for (std::string name; marked >> name;) a.at_bound.push_back(name);
    }
  }
  k = find_line(lines, "                                     CORRELATION ESTIMATES", k);
  for (int b = 0; b < 6; ++b) {
    const auto row = numbers(lines.at(k + 4 + 2 * static_cast<std::size_t>(b)).substr(20));
    EXPECT_EQ(row.size(), static_cast<std::size_t>(b + 1)) << "row " << b + 1;
    for (std::size_t c = 0; c < row.size() && c < 6; ++c) a.correlations[b][c] = row[c];
  }
  k = find_line(lines, "                       SIBLING PHENOTYPE -VS- SELF-INDEX", k);
  a.sibling_self_index = std::stod(lines[k].substr(lines[k].find('=') + 1));
  const std::string pad(33, ' ');
  k = find_line(lines, pad + "GENETIC", k);
  for (std::size_t r = 0; r < 4; ++r) {
    std::string row = lines[k + r].substr(45);
    std::replace(row.begin(), row.end(), '(', ' ');
    std::replace(row.begin(), row.end(), ')', ' ');
    const auto v = numbers(row);
    EXPECT_EQ(v.size(), 4u) << lines[k + r];
    for (std::size_t c = 0; c < v.size() && c < 4; ++c) a.components[r][c] = v[c];
  }
  k = find_line(lines, pad + "GENOTYPE ENVIRONMENT CORRELATION =", k);
  a.ge_correlation = std::stod(lines[k].substr(67));
  k = find_line(lines, pad + "VALUES OF NON-LINEAR CONSTRAINTS:", k);
  for (std::size_t c = 0; c < 10; ++c) {
    const std::string& line = lines.at(k + 2 + c);
    EXPECT_EQ(line.substr(33, 34), models::kConstraintLabels[c]);
    a.constraint_quantities[c] = std::stod(line.substr(67));
  }
  return a;
}

std::vector<Analysis3b> analyses_of(const std::vector<std::string>& lines) {
  std::vector<Analysis3b> out;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].starts_with(" UK-1U =")) out.push_back(analysis_at(lines, k));
  return out;
}

constexpr std::array<const char*, 7> kEstimatedPaths = {"H", "C", "P", "FF", "FM", "B", "I"};

// Families drawn from the simulator's path model, fitted twice: the
// simulator's analysis, then one started with the cultural environment's
// variance above 1, so that its constraints are held as equalities
// (INLC = 2) and the fit ends on TC = 1.
struct SimulatedFit {
  models::Parameters3b truth = models::default_parameters_3b();
  std::vector<Analysis3b> analyses;
  loomkin_parms last{};  // the path model at the last evaluation of the job

  static const SimulatedFit& get() {
    static const SimulatedFit fit;
    return fit;
  }

 private:
  SimulatedFit() {
    const auto dir = test::scratch_dir();
    models::SimulationSettings settings;
    settings.families = 2000;
    settings.seed = 1989;
    {
      std::ofstream data(dir / "sim.dat");
      models::simulate_families(models::parameters_3a_from_paths(truth), settings, data);
      std::ostringstream job;
      models::write_simulation_job_3b(settings, truth, job);
      std::string text = job.str();
      text.erase(text.size() - std::string("<EOF>\n").size());
      text +=
          "CC  Environment variance above 1 at the start: equalities\n"
          "PA (H=0.3,C=0.3,P=0.1,FF=0.2,FM=0.2,B=0.99,I=0.3)\n"
          "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)(INLC=2)\n"
          "<EOF>\n";
      std::ofstream(dir / "sim.job") << text;
    }
    driver::run_job(driver::Program::loom3b,
                    {(dir / "sim.job").string(), (dir / "sim.dat").string(),
                     (dir / "t.txt").string(), (dir / "p.txt").string()});
    last = parms_;
    analyses = analyses_of(test::report_lines(dir / "t.txt"));
  }
};

TEST(AnalysisLoop3b, FitOfSimulatedFamiliesRecoversThePathsWithinThreeStandardErrors) {
  const SimulatedFit& sim = SimulatedFit::get();
  ASSERT_EQ(sim.analyses.size(), 2u);
  const Analysis3b& fit = sim.analyses[0];
  EXPECT_TRUE(fit.at_bound.empty());
  const input::ModelParameters& table = input::model3b_parameters();
  double sum_z2 = 0.0;
  int estimated = 0;
  for (int i = 1; i <= table.count; ++i) {
    const std::string name(table.name(i).substr(0, table.name(i).find(' ')));
    const auto [estimate, u, se] = fit.parameters.at(name);
    const double truth = sim.truth[static_cast<std::size_t>(i - 1)];
    const bool path_estimated =
        std::find(kEstimatedPaths.begin(), kEstimatedPaths.end(), name) != kEstimatedPaths.end();
    if (i <= models::kPathParameters && !path_estimated) {
      EXPECT_EQ(estimate, truth) << name << " is fixed at its true value";
      EXPECT_EQ(se, 0.0) << name;
      continue;
    }
    ASSERT_GT(se, 0.0) << name;
    const double z = (estimate - truth) / se;
    EXPECT_LT(std::abs(z), 3.0) << name << " estimate " << estimate << " truth " << truth << " SE "
                                << se;
    sum_z2 += z * z;
    ++estimated;
  }
  // 19 squared z-scores: a chi-square with 19 degrees of freedom when the
  // standard errors are right, between its 0.1% and 99.9% points.
  EXPECT_EQ(estimated, 19);
  EXPECT_LT(sum_z2, 43.8);
  EXPECT_GT(sum_z2, 5.4);
}

TEST(AnalysisLoop3b, ConstraintsHeldAsEqualitiesAreMetToTheOptimizersTolerance) {
  const SimulatedFit& sim = SimulatedFit::get();
  ASSERT_EQ(sim.analyses.size(), 2u);
  std::array<double, 10> cc;
  models::constr(sim.last, cc);
  // The environment's variance TC is held at 1; the others stay inside.
  EXPECT_NEAR(cc[2], 0.0, 1e-5);
  EXPECT_NEAR(cc[3], 0.0, 1e-5);
  for (std::size_t k : {0u, 1u, 4u, 5u, 6u, 7u, 8u})
    EXPECT_GT(cc[k], 0.0) << "constraint " << k + 1;
  const Analysis3b& tied = sim.analyses[1];
  EXPECT_EQ(tied.constraint_quantities[2], 1.0);
  EXPECT_EQ(tied.constraint_quantities[3], 1.0);
  // The report shows the paths at the last evaluation.
  EXPECT_NEAR(tied.parameters.at("B")[0], sim.last.b, 5e-6);
  EXPECT_NEAR(tied.parameters.at("FF")[0], sim.last.ff, 5e-6);
  // The truth has TC < 1: holding it at 1 costs likelihood.
  EXPECT_GT(tied.minus_2_ln_l, sim.analyses[0].minus_2_ln_l);
}

TEST(AnalysisLoop3b, VarianceComponentsSumToOneAndMatchTheirPaths) {
  const SimulatedFit& sim = SimulatedFit::get();
  ASSERT_EQ(sim.analyses.size(), 2u);
  for (const Analysis3b& a : sim.analyses) {
    for (std::size_t column : {0u, 2u}) {  // children, adults
      double sum = 0.0;
      for (std::size_t r = 0; r < 4; ++r) sum += a.components[r][column];
      EXPECT_NEAR(sum, 1.0, 2.5e-3);  // four values rounded to three decimals
    }
    const double h = a.parameters.at("H")[0], c = a.parameters.at("C")[0];
    EXPECT_NEAR(a.components[0][0], h * h, 6e-4);
    EXPECT_NEAR(a.components[1][0], c * c, 6e-4);
    EXPECT_NEAR(a.components[2][0], 2 * h * c * a.ge_correlation, 6e-4);
    // The residual is what the first constraint leaves of the variance.
    EXPECT_NEAR(a.components[3][0], 1.0 - a.constraint_quantities[0], 6e-4);
    for (std::size_t r = 0; r < 4; ++r) EXPECT_GT(a.components[r][1], 0.0) << "row " << r;
  }
}

// The small fixed job: 150 simulated families, the simulator's analysis, its
// IT card followed by `options` when given.
struct SmallJob {
  std::filesystem::path dir = test::scratch_dir();
  std::vector<std::string> terse, prolix;
  explicit SmallJob(const std::string& options = "") {
    std::string job = test::read_file(kSmallJob);
    const std::size_t it = job.rfind("IT (");
    job.insert(job.find('\n', it), options);
    test::write_file(dir / "small.job", job);
    driver::run_job(driver::Program::loom3b, {(dir / "small.job").string(), kSmallData,
                                              (dir / "t.txt").string(), (dir / "p.txt").string()});
    terse = test::report_lines(dir / "t.txt");
    prolix = test::report_lines(dir / "p.txt");
  }
};

TEST(AnalysisLoop3b, ReportOfASmallFixedJob) {
  const SmallJob job;
  const auto& lines = job.terse;
  const std::size_t banner = find_line(lines, " " + std::string(59, '=') + " FINAL OUTPUT ");
  const std::size_t cov = find_line(lines, " COVARIANCE MATRIX", banner);
  EXPECT_EQ(lines[cov - 2], " FACTORIZATION OF B-MATRIX HAS SUCCEEDED");
  // The names of the 19 iterated parameters, 18 to a line.
  EXPECT_EQ(lines[cov + 1],
            "       H      C      P      FF     FM     B      I      UPF    UIF    UPM    UIM    "
            "UPC    UIC    VPF    VIF    VPM    VIM    VPC");
  EXPECT_EQ(lines[cov + 2], "    VIC");
  const std::size_t cpu = find_line(lines, " OPTIMIZATION TOOK:", cov);
  EXPECT_EQ(lines[cpu + 2].substr(0, 47), " ITERATIVE PROCESS TERMINATED BECAUSE: (IDG = 4");
  EXPECT_TRUE(std::regex_match(
      lines[cpu + 4],
      std::regex(
          R"( POLISHED: -2 LN L FELL BY \d\.\d{3}E[+-]\d{2} IN \d+ STEPS \(\d+ EVALUATIONS\))")))
      << lines[cpu + 4];
  EXPECT_EQ(lines[cpu + 5], "<PAGE>");
  const std::size_t summary = find_line(lines, " UK-1U =", cpu);
  std::string rule = " ";
  for (int r = 0; r < 29; ++r) rule += "- ";
  EXPECT_TRUE(lines[summary - 2].starts_with(rule + " SUMMARY OUTPUT")) << lines[summary - 2];

  // Three blocks of 7, 7 and 12 parameters, every parameter listed.
  const std::vector<std::string> heads = {
      " PARAMETER:    H        C        Y        Z        M        U        P",
      " PARAMETER:    FF       FM       B        I        V        J        W",
      " PARAMETER:    UPF      UIF      UPM      UIM      UPC      UIC      VPF      VIF      VPM"
      "      VIM      VPC      VIC"};
  std::size_t k = summary;
  for (std::size_t b = 0; b < 3; ++b) {
    k = find_line(lines, " PARAMETER:", k + 1);
    EXPECT_EQ(lines[k], heads[b]);
    EXPECT_EQ(lines[k - 1], "");
    EXPECT_TRUE(lines[k + 1].starts_with(" ESTIMATES:"));
    EXPECT_TRUE(lines[k + 2].starts_with(" U-SCORES :"));
    EXPECT_TRUE(lines[k + 3].starts_with(" S.E.     :"));
    EXPECT_EQ(lines[k + 1].size(), 11 + 9 * (b < 2 ? 7u : 12u));
  }
  const Analysis3b a = analysis_at(lines, summary);
  EXPECT_EQ(a.parameters.at("Y")[0], 1.0);
  EXPECT_EQ(a.parameters.at("Y")[2], 0.0);  // fixed: no standard error

  // The expected correlations at the printed estimates (five decimals).
  std::array<double, 14> paths;
  const auto& names = input::model3b_parameters().names;
  for (std::size_t i = 0; i < 14; ++i)
    paths[i] = a.parameters.at(std::string(names[i].substr(0, names[i].find(' '))))[0];
  loomkin_parms parms;
  models::rhinit(paths, parms);
  std::array<double, 36> expected;
  models::set_correlations_3b(parms, expected);
  const std::size_t table =
      find_line(lines, "                                     CORRELATION ESTIMATES");
  EXPECT_EQ(lines[table + 2],
            "                          PF        IF        PM        IM        PC        IC");
  const char* labels[6] = {"PF", "IF", "PM", "IM", "PC", "IC"};
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(lines[table + 4 + 2 * static_cast<std::size_t>(b)].substr(18, 2), labels[b]);
    for (int r = 0; r <= b; ++r) {
      const double value = r == b && b < 4 ? 1.0 : expected[static_cast<std::size_t>(6 * b + r)];
      EXPECT_NEAR(a.correlations[b][r], value, 2e-4) << "cordat(" << r + 1 << "," << b + 1 << ")";
    }
  }
  EXPECT_NEAR(a.sibling_self_index, expected[6 * 4 + 5], 2e-4);

  // The variance components page with standard errors, then the job file.
  const std::size_t page = find_line(lines, std::string(33, ' ') + "VARIANCE COMPONENTS", table);
  EXPECT_EQ(lines[page - 2], "<PAGE>");
  EXPECT_NEAR(a.components[0][0], paths[0] * paths[0], 6e-4);
  EXPECT_NEAR(a.components[0][2], paths[0] * paths[0], 6e-4);  // Z = 1: adults as children
  for (std::size_t r = 0; r < 4; ++r) EXPECT_GT(a.components[r][1], 0.0);
  EXPECT_EQ(a.constraint_quantities[9], 0.0);  // U * M with both fixed at 0
  const std::size_t listing = find_line(lines, " > > > > >", page);
  EXPECT_EQ(lines[listing - 1], "<PAGE>");
  // IVERB = 2: no goodness-of-fit table.
  for (const std::string& line : job.prolix)
    EXPECT_EQ(line.find("GOODNESS OF FIT"), std::string::npos);
}

TEST(AnalysisLoop3b, VerboseAnalysisWritesTheGoodnessOfFitOfEveryFamilyAtTheEstimates) {
  const SmallJob job("(IVERB=3)");
  const auto& lines = job.prolix;
  const std::size_t head = find_line(lines, " GOODNESS OF FIT CHI SQUARES");
  // One line per family after the heading and the column labels.
  std::size_t families = 0;
  for (std::size_t k = head + 3; k < lines.size() && !lines[k].empty(); ++k) ++families;
  EXPECT_EQ(families, 150u);
  // The terse report is that of the quiet analysis.
  const SmallJob quiet;
  EXPECT_EQ(analyses_of(job.terse)[0].parameters, analyses_of(quiet.terse)[0].parameters);
}

}  // namespace
}  // namespace loomkin
