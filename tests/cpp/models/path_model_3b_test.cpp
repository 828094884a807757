#include "models/path_model_3b.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "models/model_areas.h"
#include "support/test_support.h"

namespace loomkin::models {
namespace {

// Path parameters by name, starting from the model's defaults.
struct Paths {
  double h = 0, c = 0, y = 1, z = 1, m = 0, u = 0, p = 0, ff = 0, fm = 0, b = 0, i = 0, v = 1,
         j = 0, w = 1;
  std::array<double, 14> vector() const { return {h, c, y, z, m, u, p, ff, fm, b, i, v, j, w}; }
};

loomkin_parms init(const Paths& paths) {
  loomkin_parms parms{};
  const auto x = paths.vector();
  rhinit(x, parms);
  return parms;
}

double correlation(const loomkin_parms& parms, int row, int col) {
  std::array<double, 36> cordat{};
  set_correlations_3b(parms, cordat);
  return cordat[6 * (col - 1) + (row - 1)];
}

// The equilibrium the genotype-environment correlation must satisfy.
double fixed_point_residual(const loomkin_parms& p) {
  const double beta = (p.ff + p.fm) / (2.0 - p.ff - p.fm);
  return p.r - beta * (p.s + p.p * (p.ha + p.ca * p.r) * (p.ca + p.ha * p.r));
}

TEST(PathModel3b, StartingValuesImplyNoCorrelationAtAll) {
  const loomkin_parms parms = init(Paths{});
  std::array<double, 36> cordat;
  cordat.fill(5.0);
  set_correlations_3b(parms, cordat);
  for (double r : cordat) EXPECT_EQ(r, 0.0);
  EXPECT_EQ(parms.r, 0.0);
}

TEST(PathModel3b, StoresTheConstantsAndTheAdultPaths) {
  Paths paths;
  paths.h = 0.5, paths.z = 1.2, paths.c = 0.4, paths.y = 0.9, paths.i = 0.3, paths.v = 1.1;
  paths.j = 0.2, paths.w = 0.8;
  const auto x = paths.vector();
  int32_t npp = 0;
  rhinit_(x.data(), &npp);
  EXPECT_EQ(npp, 14);
  EXPECT_EQ(parms_.one, 1.0);
  EXPECT_EQ(
      (std::array<double, 4>{parms_.scale[0], parms_.scale[1], parms_.scale[2], parms_.scale[3]}),
      (std::array<double, 4>{0, 1, 1, 0}));
  EXPECT_EQ(parms_.ha, 0.5 * 1.2);
  EXPECT_EQ(parms_.ca, 0.9 * 0.4);
  EXPECT_EQ(parms_.ia, 1.1 * 0.3);
  EXPECT_EQ(parms_.ja, 0.8 * 0.2);
  double rho = 0.0, unused = 0.0;
  const int32_t eqno = 501;
  rhoexp_(&rho, &eqno, &unused);
  EXPECT_NEAR(rho, parms_.ja * parms_.ha + parms_.ia * parms_.ca, 1e-15);  // R = 0
}

struct HandWorked {
  const char* name;
  int row, col;
  double expected;
};

// No cultural transmission (FF = FM = 0) and random mating: R = 0, the
// parents' cultural environments reach no child.
TEST(PathModel3b, NoCulturalTransmissionAndNoSpouseCorrelation) {
  Paths a;
  a.h = 0.6, a.c = 0.5, a.z = 1.2, a.y = 0.9, a.b = 0.8, a.i = 0.3, a.j = 0.4, a.v = 1.1,
  a.w = 0.95;
  const loomkin_parms parms = init(a);
  const double ha = 0.72, ca = 0.45, ia = 0.33, ja = 0.38;
  const HandWorked table[] = {
      {"PF-IF", 1, 2, ja * ha + ia * ca},
      {"PM-IM", 3, 4, ja * ha + ia * ca},
      {"PF-PM", 1, 3, 0.0},
      {"PF-IM", 1, 4, 0.0},
      {"IF-IM", 2, 4, 0.0},
      {"PF-PC", 1, 5, a.h * ha / 2},
      {"PM-PC", 3, 5, a.h * ha / 2},
      {"PF-IC", 1, 6, a.j * ha / 2},
      {"IF-PC", 2, 5, a.h * ja / 2},
      {"IM-IC", 4, 6, a.j * ja / 2},
      {"PC-PC", 5, 5, a.h * a.h / 2 + a.c * a.c * a.b * a.b},
      {"IC-IC", 6, 6, a.j * a.j / 2 + a.i * a.i * a.b * a.b},
      {"PC-IC", 6, 5, a.j * a.h + a.i * a.c},
      {"PC-IC sib", 5, 6, a.j * a.h / 2 + a.i * a.b * a.b * a.c},
  };
  EXPECT_EQ(parms.r, 0.0);
  for (const HandWorked& t : table) {
    EXPECT_NEAR(correlation(parms, t.row, t.col), t.expected, 1e-15) << t.name;
  }
  EXPECT_NEAR(rhoexp(parms, 2300), a.h * a.h + a.c * a.c * a.b * a.b, 1e-15);
  EXPECT_EQ(rhoexp(parms, 2500), rhoexp(parms, 300));
}

// Genes only, with assortative mating on the phenotype (P): the classical
// h^2 (1 + P) / 2 between parent and child and h^2 (1 + P h^2) / 2 between sibs.
TEST(PathModel3b, PureGeneticTransmissionWithAssortativeMating) {
  Paths g;
  g.h = 0.7, g.j = 0.5, g.p = 0.3, g.b = 1.0;
  const loomkin_parms parms = init(g);
  const HandWorked table[] = {
      {"PF-PM", 1, 3, 0.3},
      {"PF-PC", 1, 5, 0.49 * 1.3 / 2},
      {"PC-PC", 5, 5, 0.49 * (1 + 0.3 * 0.49) / 2},
      {"PF-IF", 1, 2, 0.35},
      {"IF-IM", 2, 4, 0.3 * 0.49 * 0.25},
      {"PF-IM", 1, 4, 0.5 * 0.3 * 0.7},
      {"IF-IC", 2, 6, 0.5 * 0.5 * (1 + 0.3 * 0.49) / 2},
  };
  EXPECT_EQ(parms.r, 0.0);
  for (const HandWorked& t : table) {
    EXPECT_NEAR(correlation(parms, t.row, t.col), t.expected, 1e-15) << t.name;
  }
}

// Culture only: a child's environment is 0.3 of each parent's plus a
// residual 0.5, so TC = 0.25 + 2 * 0.09.
TEST(PathModel3b, PureCulturalTransmission) {
  Paths k;
  k.c = 0.8, k.i = 0.6, k.ff = 0.3, k.fm = 0.3, k.b = 0.5;
  const loomkin_parms parms = init(k);
  const double tc = 0.43;
  const HandWorked table[] = {
      {"PF-PM", 1, 3, 0.0},
      {"PF-PC", 1, 5, 0.8 * 0.3 * 0.8},
      {"PM-PC", 3, 5, 0.8 * 0.3 * 0.8},
      {"PC-PC", 5, 5, 0.64 * tc},
      {"PC-IC", 6, 5, 0.6 * 0.8},
      {"PF-IC", 1, 6, 0.6 * 0.3 * 0.8},
      {"IF-PC", 2, 5, 0.8 * 0.3 * 0.6},
      {"IC-IC", 6, 6, 0.36 * tc},
      {"PC-IC sib", 5, 6, 0.6 * tc * 0.8},
  };
  EXPECT_EQ(parms.r, 0.0);
  for (const HandWorked& t : table) {
    EXPECT_NEAR(correlation(parms, t.row, t.col), t.expected, 1e-15) << t.name;
  }
}

// The quadratic's other root, as the textbook formula (-q - sqrt d)/2 gives it.
double textbook_root(const loomkin_parms& p) {
  const double beta = (p.ff + p.fm) / (2.0 - p.ff - p.fm);
  const double a = p.p * p.ha * p.ca;
  const double q = (p.p * beta * (p.ca * p.ca + p.ha * p.ha) - 1.0) / (beta * a);
  const double d = q * q - 4.0 * (p.s / a + 1.0);
  return (-q - std::sqrt(d)) / 2.0;
}

TEST(PathModel3b, GenotypeEnvironmentCorrelationIsTheEquilibriumRoot) {
  Paths base;
  base.h = 0.6, base.c = 0.5, base.u = 0.2, base.m = 0.2, base.ff = 0.4, base.fm = 0.4;

  Paths positive = base;  // A' > 0, b < 0: the textbook root is the right one
  positive.p = 0.2;
  const loomkin_parms pos = init(positive);
  EXPECT_NEAR(pos.r, textbook_root(pos), 1e-14);
  EXPECT_NEAR(fixed_point_residual(pos), 0.0, 1e-15);

  Paths negative = base;  // A' < 0: the textbook formula picks the far root
  negative.p = -0.05;
  const loomkin_parms neg = init(negative);
  EXPECT_LT(textbook_root(neg), -50.0);
  EXPECT_LT(std::abs(neg.r), 1.0);
  EXPECT_NEAR(fixed_point_residual(neg), 0.0, 1e-15);

  Paths no_product = base;  // HA * CA = 0 with P != 0
  no_product.c = 0.0;
  no_product.p = 0.2;
  const loomkin_parms np = init(no_product);
  const double beta = 2.0 / 3.0;
  EXPECT_NEAR(np.r, beta * 0.2 / (1.0 - 0.2 * beta * 0.36), 1e-15);
  EXPECT_NEAR(fixed_point_residual(np), 0.0, 1e-15);

  Paths tiny = no_product;  // A' of order 1e-10: continuous, no cancellation
  tiny.c = 1e-9;
  const loomkin_parms t = init(tiny);
  EXPECT_NEAR(fixed_point_residual(t), 0.0, 1e-15);
  EXPECT_NEAR(t.r, np.r, 1e-8);
}

TEST(PathModel3b, DegenerateQuadratics) {
  EXPECT_EQ(genotype_environment_correlation(0.0, 0.5, 0.6, 0.5, 0.2), 0.0);  // beta = 0
  // A' = 0 and b = 0: beta * P * HA^2 = 1 with CA = 0.
  EXPECT_EQ(genotype_environment_correlation(2.0, 0.5, 1.0, 0.0, 0.3), 0.0);
  // Discriminant below 0: -b / (2 A').
  const double beta = 1.0, p = 1.0, ha = 0.9, ca = 0.9, s = 0.5;
  const double a = beta * p * ha * ca, b = p * beta * (ca * ca + ha * ha) - 1.0;
  ASSERT_LT(b * b - 4.0 * a * beta * (s + p * ha * ca), 0.0);
  EXPECT_EQ(genotype_environment_correlation(beta, p, ha, ca, s), -b / (2.0 * a));
  // Both parents' transmission paths summing to 2: beta is taken as 0.
  Paths two;
  two.ff = 1.0, two.fm = 1.0, two.u = 0.25, two.m = 0.25;
  EXPECT_EQ(init(two).r, 0.0);
}

// A parameter set for which every constraint holds with equality: unit
// variances, marital correlations of 1, R = 1; all values are dyadic, so the
// constraint values are exactly 0.
Paths consistent() {
  Paths k;
  k.h = 0.75, k.c = 0.25, k.p = 1.0, k.ff = 0.5, k.fm = 0.5, k.i = 0.5, k.j = 0.5;
  return k;
}

std::array<double, 10> constraints(const Paths& paths) {
  std::array<double, 10> cc{};
  constr(init(paths), cc);
  return cc;
}

TEST(PathModel3b, ConstraintsVanishAtAConsistentSetAndNotWhenAPathMoves) {
  EXPECT_EQ(init(consistent()).r, 1.0);
  for (double c : constraints(consistent())) EXPECT_EQ(c, 0.0);

  for (int k = 0; k < 14; ++k) {
    Paths moved = consistent();
    auto x = moved.vector();
    x[k] += 0.05;
    loomkin_parms parms{};
    rhinit(x, parms);
    std::array<double, 10> cc{};
    constr(parms, cc);
    double largest = 0.0;
    for (double c : cc) largest = std::max(largest, std::abs(c));
    EXPECT_GT(largest, 1e-4) << "path " << k;
    EXPECT_EQ(cc[2], cc[3]);
  }
  Paths residual = consistent();  // B enters only the environment variances
  residual.b = 0.1;
  const auto cc = constraints(residual);
  EXPECT_NEAR(cc[2], -0.01, 1e-16);
  EXPECT_EQ(cc[3], cc[2]);
  for (int k : {0, 1, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(cc[k], 0.0) << k;
}

TEST(PathModel3b, ConstraintValuesOfAGeneralSet) {
  Paths g;
  g.h = 0.6, g.c = 0.5, g.y = 0.9, g.z = 1.1, g.u = 0.2, g.m = 0.3, g.p = 0.1, g.ff = 0.3,
  g.fm = 0.2, g.b = 0.7, g.i = 0.4, g.v = 1.2, g.j = 0.3, g.w = 0.8;
  const loomkin_parms p = init(g);
  const auto cc = constraints(g);
  const double kc = p.ca + p.ha * p.r, kg = p.ha + p.ca * p.r, s = std::sqrt(0.06);
  EXPECT_NEAR(cc[0], 1 - (0.36 + 0.25 + 2 * 0.6 * 0.5 * p.r), 1e-15);
  EXPECT_NEAR(cc[2], 1 - (0.49 + 0.09 + 0.04 + 2 * 0.06 * (0.2 + 0.1 * kc * kc)), 1e-15);
  EXPECT_NEAR(cc[6], 1 - (0.2 + 0.1 * kc * kc), 1e-15);
  EXPECT_NEAR(cc[7], 1 - (0.3 + 0.1 * kg * kg), 1e-15);
  EXPECT_NEAR(cc[8], 1 - (s + 0.1 * kc * kg), 1e-15);
  EXPECT_NEAR(cc[9], 0.06, 1e-17);
  EXPECT_NEAR(fixed_point_residual(p), 0.0, 1e-15);
}

TEST(PathModel3b, StopsOnAnUnknownGenerationOrEquation) {
  const loomkin_parms parms = init(consistent());
  const std::filesystem::path stray = std::filesystem::current_path() / "fort.3";
  std::filesystem::remove(stray);
  for (int32_t eqno : {502, -5}) {
    try {
      rhoexp(parms, eqno);
      ADD_FAILURE() << eqno;
    } catch (const host::Stop& stop) {
      EXPECT_STREQ(stop.what(), "RHOEXP: INVALID GEN");
    }
  }
  // The console label carries the number (no value line of its own).
  job_terse_unit() = -1;
  for (int32_t eqno : {101, 0, 2310}) {
    try {
      rhoexp(parms, eqno);
      ADD_FAILURE() << eqno;
    } catch (const host::Stop& stop) {
      EXPECT_EQ(stop.what(), "RHOEXP: INTERNAL ERROR EQNO " + std::to_string(eqno));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(stray));  // unit 3 was not open

  // The record goes to unit 3 when it is open, else to the job's terse report.
  const auto dir = test::scratch_dir();
  constexpr int kTerse = 52;
  io::open(kTerse, (dir / "terse.txt").string(), io::OpenStatus::unknown);
  job_terse_unit() = kTerse;
  io::open(3, (dir / "unit3.txt").string(), io::OpenStatus::unknown);
  EXPECT_THROW(rhoexp(parms, 101), host::Stop);
  io::close(3);
  EXPECT_THROW(rhoexp(parms, 2310), host::Stop);
  io::close(kTerse);
  job_terse_unit() = -1;
  EXPECT_EQ(test::read_file(dir / "unit3.txt"), "\n ** ILLEGAL EQUATION NUMBER =   101 **\n");
  EXPECT_EQ(test::read_file(dir / "terse.txt"), "\n ** ILLEGAL EQUATION NUMBER =  2310 **\n");
  EXPECT_FALSE(std::filesystem::exists(stray));
}

}  // namespace
}  // namespace loomkin::models
