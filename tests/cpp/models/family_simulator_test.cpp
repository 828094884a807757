/*
 * Tests the family simulator from its library functions up to the simulate command. Simulated text
 * is parsed back by columns, and its sample moments, family sizes and share of blanks are compared
 * with the parameters and settings that produced it. Model 3B paths are first converted to model
 * 3A parameters, and that conversion is checked against the path model's own correlations and
 * against values worked out by hand. Statistical checks use fixed settings and a tolerance of four
 * standard errors, so their outcome does not vary from run to run.
 */
#include "models/family_simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "input/parameter_tables.h"
#include "models/likelihood_3a.h"
#include "models/path_model_3b.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

// One line of simulated data, that is one person. Position is 1 for the father, 2 for the mother
// and 3 for every child, so children of a family differ only by the order of their lines.
struct Member {
  int family, position;
  double phenotype, index;  // NaN when blank
};

// Reads fixed columns: family in 0 to 5, position in 7, phenotype in 9 to 20 and index in 22 to
// 33. A blank field becomes NaN instead of reaching stod, which would throw. Lines must keep their
// trailing blanks, because substr() throws when a line ends before the column where a field
// starts.
std::vector<Member> parse(const std::string& data) {
  std::vector<Member> members;
  std::istringstream in(data);
  for (std::string line; std::getline(in, line);) {
    auto field = [&](std::size_t from, std::size_t width) {
      std::string text = line.substr(from, width);
      return text.find_first_not_of(' ') == std::string::npos ? NAN : std::stod(text);
    };
    members.push_back(
        {std::stoi(line.substr(0, 6)), std::stoi(line.substr(7, 1)), field(9, 12), field(22, 12)});
  }
  return members;
}

std::string simulate(const Parameters3a& truth, const SimulationSettings& settings) {
  std::ostringstream out;
  simulate_families(truth, settings, out);
  return out.str();
}

// Pearson correlation in two passes, means first and then centred sums. The factor 1/n is left out
// of all three sums because it cancels. One NaN in a pair makes the whole result NaN, so it suits
// complete data only.
double correlation(const std::vector<std::pair<double, double>>& pairs) {
  double n = static_cast<double>(pairs.size()), mx = 0, my = 0;
  for (auto [x, y] : pairs) mx += x / n, my += y / n;
  double sxx = 0, syy = 0, sxy = 0;
  for (auto [x, y] : pairs)
    sxx += (x - mx) * (x - mx), syy += (y - my) * (y - my), sxy += (x - mx) * (y - my);
  return sxy / std::sqrt(sxx * syy);
}

TEST(FamilySimulator, SameSeedSameFilesOtherSeedOtherFiles) {
  SimulationSettings settings;
  settings.families = 50;
  settings.missing_rate = 0.1;
  const auto truth = default_parameters_3a();
  EXPECT_EQ(simulate(truth, settings), simulate(truth, settings));
  // Kept before the seed changes, so that the last comparison differs in nothing but the seed.
  auto first = simulate(truth, settings);
  settings.seed = 2;
  EXPECT_NE(first, simulate(truth, settings));
}

// The sample moments of many families match the parameters within about four
// standard errors (correlation SE ~ (1 - r^2)/sqrt(n)).
TEST(FamilySimulator, FamiliesFollowTheModelsMomentsAndPairing) {
  SimulationSettings settings;
  settings.families = 4000;
  // Two children in every family give exactly four lines per family, 16000 in all, which lets the
  // loop below step from family to family by 4.
  settings.min_children = settings.max_children = 2;
  const auto truth = default_parameters_3a();
  auto members = parse(simulate(truth, settings));
  ASSERT_EQ(members.size(), 4000u * 4);
  std::vector<std::pair<double, double>> spouses, siblings, same_child, cross_child, father_index;
  double sum = 0, sum2 = 0;
  for (std::size_t f = 0; f < members.size(); f += 4) {
    const Member &father = members[f], &mother = members[f + 1], &c1 = members[f + 2],
                 &c2 = members[f + 3];
    ASSERT_EQ(father.position, 1);
    ASSERT_EQ(mother.position, 2);
    ASSERT_EQ(c1.position, 3);
    spouses.push_back({father.phenotype, mother.phenotype});
    siblings.push_back({c1.phenotype, c2.phenotype});
    // The pairing matters: phenotype and index of the same child follow R65, those of two
    // different children R56. Mixing up the children would swap the two estimates.
    same_child.push_back({c1.phenotype, c1.index});
    cross_child.push_back({c1.phenotype, c2.index});
    father_index.push_back({father.phenotype, father.index});
    sum += father.phenotype;
    sum2 += father.phenotype * father.phenotype;
  }
  const double n = 4000;
  // With 4000 families the square root of n is about 63.2, so a correlation of 0.5 may be off by 4
  // * 0.75 / 63.2, about 0.047, and one of 0 by about 0.063.
  auto near = [&](double estimate, double r) {
    EXPECT_NEAR(estimate, r, 4 * (1 - r * r) / std::sqrt(n));
  };
  near(correlation(spouses), truth[13]);       // R13
  near(correlation(siblings), truth[27]);      // R55
  near(correlation(same_child), truth[29]);    // R65
  near(correlation(cross_child), truth[26]);   // R56
  near(correlation(father_index), truth[12]);  // R12
  const double mean = sum / n, variance = sum2 / n - mean * mean;
  // The standard error of a mean is sqrt(variance / n), and that of a normal variance is variance
  // * sqrt(2 / n). Four of the latter are about 9% of the variance here. Since n is a double, 2 /
  // n is not an integer division.
  EXPECT_NEAR(mean, truth[0], 4 * std::sqrt(truth[6] / n));
  EXPECT_NEAR(variance, truth[6], 4 * truth[6] * std::sqrt(2 / n));
}

TEST(FamilySimulator, MissingValuesAndChildCountsFollowTheSettings) {
  SimulationSettings settings;
  settings.families = 2000;
  settings.min_children = 1;
  settings.max_children = 4;
  settings.missing_rate = 0.25;
  auto members = parse(simulate(default_parameters_3a(), settings));
  std::map<int, int> children;
  double blank = 0;
  for (const Member& m : members) {
    // Counts lines, not values, so a child whose phenotype and index are both blank still counts
    // as a child.
    if (m.position == 3) ++children[m.family];
    blank += std::isnan(m.phenotype) + std::isnan(m.index);
  }
  // With at least one child per family, every family must appear in the map; a family without
  // child lines would be absent from it.
  ASSERT_EQ(children.size(), 2000u);
  std::map<int, int> sizes;
  for (auto [family, count] : children) ++sizes[count];
  // The map is sorted by its keys, so its first and last entries are the smallest and largest
  // family size. With four distinct sizes between 1 and 4, each size must have occurred.
  EXPECT_EQ(sizes.begin()->first, 1);
  EXPECT_EQ(sizes.rbegin()->first, 4);
  EXPECT_EQ(sizes.size(), 4u);
  const double values = 2.0 * static_cast<double>(members.size());
  // The number of blanks is taken as binomial, with standard error sqrt(p * (1 - p) / values). At
  // the least possible 12000 values the tolerance is about 0.016.
  EXPECT_NEAR(blank / values, 0.25, 4 * std::sqrt(0.25 * 0.75 / values));
}

TEST(FamilySimulator, NoFamilyTakesTheMissingValueCodeAsItsId) {
  SimulationSettings settings;
  settings.families = 1000;
  settings.min_children = settings.max_children = 0;
  auto members = parse(simulate(default_parameters_3a(), settings));
  ASSERT_EQ(members.size(), 2000u);
  // The 999th family already carries id 1000: the code 999 is skipped and the ids after it move up
  // by one, so the number of families is not reduced.
  EXPECT_EQ(members[2 * 998].family, 1000);
  for (const Member& m : members) EXPECT_NE(m.family, 999);
}

TEST(FamilySimulator, RefusesImpossibleSettingsAndParameters) {
  const auto truth = default_parameters_3a();
  std::ostringstream out;
  SimulationSettings bad;
  bad.families = 0;
  EXPECT_THROW(simulate_families(truth, bad, out), std::invalid_argument);
  // Going back to the defaults before each case leaves only one setting at fault, so a refusal can
  // be put down to it.
  bad = {};
  bad.min_children = 3;
  bad.max_children = 2;
  EXPECT_THROW(simulate_families(truth, bad, out), std::invalid_argument);
  bad = {};
  bad.missing_rate = 1;
  EXPECT_THROW(simulate_families(truth, bad, out), std::invalid_argument);
  bad = {};
  bad.families = 2000;
  bad.max_children = 4;  // up to 24000 values: more than a run holds
  EXPECT_FALSE(fits_family_area(bad));
  // At most 2000 families * 5 persons * 2 values = 20000 values, which still fits. The check goes
  // by the largest possible family, not by the sizes actually drawn.
  bad.max_children = 3;
  EXPECT_TRUE(fits_family_area(bad));
  auto indefinite = truth;
  indefinite[27] = 1.0;  // R55 = 1 with R65 != R56 cannot be a covariance
  EXPECT_THROW(simulate_families(indefinite, SimulationSettings{}, out), std::invalid_argument);
  // Every refused call shares this stream, so it also shows that settings and parameters are
  // checked before the first line is written.
  EXPECT_TRUE(out.str().empty());
}

TEST(FamilySimulator, ReadsParameterFilesByName) {
  // Comment lines and empty lines are passed over, and names may come in any order. The second
  // argument supplies the values of parameters that the text does not name.
  std::istringstream in("# comment\nR13 0.4\n\nVPF 2.5\n");
  auto p = read_parameters_3a(in, default_parameters_3a());
  EXPECT_EQ(p[13], 0.4);
  EXPECT_EQ(p[6], 2.5);
  std::istringstream unknown("R99 0.1\n");
  EXPECT_THROW(read_parameters_3a(unknown, p), std::invalid_argument);
  std::istringstream junk("R13 x\n");
  EXPECT_THROW(read_parameters_3a(junk, p), std::invalid_argument);
}

// Paths of pure genetic transmission: no cultural path, no spouse correlation.
Parameters3b pure_genetic_paths(double h) {
  Parameters3b p = default_parameters_3b();
  // Indices 2, 3, 11 and 13 (Y, Z, V and W) are left out of the list and keep their defaults, as
  // do the moments from index 14 on.
  for (int i : {1, 4, 5, 6, 7, 8, 9, 10, 12})
    p[static_cast<std::size_t>(i)] = 0.0;  // C M U P FF FM B I J
  p[0] = h;
  return p;
}

TEST(PathSimulation, CorrelationsAreThoseThePathsImplyWithTheMomentsCopied) {
  const Parameters3b paths = default_parameters_3b();
  const Parameters3a p = parameters_3a_from_paths(paths);
  // Means and variances come first in model 3A, at 0 to 11, but follow the 14 path coefficients in
  // model 3B, so entry k is found at 14 + k: the first mean at 14, the last variance at 25.
  for (int k = 0; k < 12; ++k)
    EXPECT_EQ(p[static_cast<std::size_t>(k)], paths[14 + static_cast<std::size_t>(k)]);
  // Model 3A's correlations laid out as its likelihood reads them are the
  // path model's expected correlations, entry by entry.
  loomkin_parms parms;
  // The 14 path coefficients have to be turned into parms before set_correlations_3b can derive
  // the expected correlations from them.
  rhinit(std::span(paths).first<14>(), parms);
  std::array<double, 36> expected{}, converted{};
  set_correlations_3b(parms, expected);
  set_correlations_3a(p, converted);
  // Runs over the upper triangle with its diagonal, because for the two child variables the
  // diagonal carries the sibling correlations R55 and R66. The single entry used below the
  // diagonal, R65, is compared after the loop.
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i <= j; ++i) {
      if (i == j && i < 4) continue;  // the parents' diagonal: 1 in model 3A, unused in 3B
      EXPECT_EQ(converted[6 * j + i], expected[6 * j + i])
          << "cordat(" << i + 1 << "," << j + 1 << ")";
    }
  EXPECT_EQ(converted[6 * 4 + 5], expected[6 * 4 + 5]);  // R65, same child

  // Pure genetic transmission by hand: parent-child and sibling correlations
  // h^2/2, spouses and everything cultural 0.
  const Parameters3a g = parameters_3a_from_paths(pure_genetic_paths(0.8));
  // 0.8 * 0.8 / 2 = 0.32. The small tolerance allows for rounding in the products, whereas
  // correlations without any path must be exactly 0.
  EXPECT_NEAR(g[15], 0.32, 1e-15);  // R15, PF with PC
  EXPECT_NEAR(g[27], 0.32, 1e-15);  // R55
  EXPECT_EQ(g[13], 0.0);            // R13, spouses
  EXPECT_EQ(g[12], 0.0);            // R12, no index path
}

TEST(PathSimulation, RefusesPathsOutsideTheirBoundsOrBreakingAConstraint) {
  // Turns a refusal into its text, and acceptance into "no refusal", so that one string comparison
  // checks both that the paths were refused and why.
  auto message = [](const Parameters3b& paths) {
    try {
      parameters_3a_from_paths(paths);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  Parameters3b p = default_parameters_3b();
  p[6] = -1.5;  // P
  EXPECT_EQ(message(p), "parameter P = -1.5 lies outside its bounds -1 to 1");
  p = default_parameters_3b();
  // H is within its own bounds of 0 to 1 here; what is broken is the constraint that ties several
  // paths together, so the message names the child's phenotypic variance and not a single
  // parameter.
  p[0] = 0.95;  // H^2 + C^2 + 2HCR > 1
  EXPECT_NE(message(p).find("VARIANCE OF CHILD'S PHENOTYPE    = 1.0"), std::string::npos)
      << message(p);
  p = default_parameters_3b();
  // Both paths lie within their bounds one by one, and only the product, 0.1 * -0.1 = -0.01,
  // breaks the rule.
  p[4] = 0.1, p[5] = -0.1;  // U * M < 0
  EXPECT_NE(message(p).find("U * M"), std::string::npos) << message(p);
}

TEST(PathSimulation, ParameterFilesJobAndTruthUseTheModelsNames) {
  std::istringstream in("H 0.5\nFF 0.1\n");
  const Parameters3b p = read_parameters_3b(in, default_parameters_3b());
  EXPECT_EQ(p[0], 0.5);
  EXPECT_EQ(p[7], 0.1);
  std::istringstream unknown("R12 0.1\n");
  EXPECT_THROW(read_parameters_3b(unknown, p), std::invalid_argument);

  std::ostringstream truth;
  write_parameters(p, truth);
  std::istringstream back(truth.str());
  // Reading starts from zeros instead of the defaults, so a nonzero parameter missing from the
  // written text would be noticed. Exact equality also requires that enough digits are written to
  // restore each double.
  EXPECT_EQ(read_parameters_3b(back, Parameters3b{}), p);

  SimulationSettings settings;
  std::ostringstream job;
  write_simulation_job_3b(settings, p, job);
  std::vector<std::string> lines;
  std::istringstream text(job.str());
  for (std::string line; std::getline(text, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    lines.push_back(line);
  }
  int eofs = 0;
  for (const std::string& line : lines) eofs += line == "<EOF>";
  // The positions below are counted from the end of the job, which ends with one <EOF> line after
  // the IT line.
  EXPECT_EQ(eofs, 3);
  // J fixed at its true value; the list goes on after a comma.
  EXPECT_EQ(lines[lines.size() - 4],
            "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0,");
  EXPECT_EQ(lines[lines.size() - 3], "    W=1)");
  // The IT line names the parameters to be estimated: seven paths and all twelve moments. J is
  // absent because it stays fixed.
  EXPECT_EQ(lines[lines.size() - 2],
            "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)");
}

// Runs the built program in a scratch directory. Exit status 2 stands for a malformed command
// line, and 1 for a well-formed request that is refused because of its values or its parameter
// file.
TEST(SimulateCommand, WritesTheThreeFilesAndChecksItsArguments) {
  auto dir = test::scratch_dir();
  const std::string cli = LOOMKIN_CLI;
  auto run = test::run_command(cli + " simulate --out s --families 20 --seed 3", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // Without --model the truth file has one line for each of the 30 parameters of model 3A; the 3B
  // run further down has 26, which are 14 paths and 12 moments.
  EXPECT_EQ(test::read_lines(dir / "s.true").size(), 30u);
  // The format in the job must describe the columns of the data file, the same ones that parse()
  // above cuts out by position.
  EXPECT_NE(test::read_file(dir / "s.job").find("FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN"),
            std::string::npos);
  EXPECT_EQ(test::run_command(cli + " simulate --families 20", dir).status, 2);
  EXPECT_EQ(test::run_command(cli + " simulate --out s --children 3", dir).status, 2);
  // More families than the family data area holds: written, with a note.
  auto large = test::run_command(cli + " simulate --out l --families 3000 --children 2:3", dir);
  EXPECT_EQ(large.status, 0) << large.err;
  EXPECT_NE(large.out.find("note: the families may exceed"), std::string::npos) << large.out;
  // The id fills the first six columns, so the number of distinct prefixes is the number of
  // families, however many lines each has.
  std::set<std::string> ids;
  for (const std::string& line : test::read_lines(dir / "l.dat")) ids.insert(line.substr(0, 6));
  EXPECT_EQ(ids.size(), 3000u);
  // A million families would need ids of seven digits, more than the six columns of the id field
  // can hold.
  EXPECT_EQ(test::run_command(cli + " simulate --out s --families 1000000", dir).status, 1);
  test::write_file(dir / "p.txt", "XYZ 1\n");
  auto bad = test::run_command(cli + " simulate --out s --params p.txt", dir);
  EXPECT_EQ(bad.status, 1);
  // The message must lead the user to the spot: file name, line number and the name that was not
  // recognised.
  EXPECT_NE(bad.err.find("p.txt: line 1: unknown parameter XYZ"), std::string::npos) << bad.err;

  auto paths = test::run_command(cli + " simulate --model 3b --out b --families 20", dir);
  ASSERT_EQ(paths.status, 0) << paths.err;
  EXPECT_EQ(test::read_lines(dir / "b.true").size(), 26u);
  EXPECT_NE(test::read_file(dir / "b.job").find("IT (H,C,P,FF,FM,B,I,UPF,"), std::string::npos);
  EXPECT_EQ(test::run_command(cli + " simulate --model 3c --out b", dir).status, 2);
  // H is a known name with a readable number, so the file itself is accepted and the refusal comes
  // from the bounds check on the paths.
  test::write_file(dir / "h.txt", "H 2\n");
  auto outside = test::run_command(cli + " simulate --model 3b --out b --params h.txt", dir);
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.err.find("parameter H = 2 lies outside its bounds 0 to 1"), std::string::npos)
      << outside.err;
}

}  // namespace
}  // namespace loomkin::models
