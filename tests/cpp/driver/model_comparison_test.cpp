// LOOM-3B against LOOM-3A through `loomkin compare`: data the path model
// describes fit; correlations no path model gives do not; records of other
// data, or of a LOOM-3A analysis that is not saturated, are refused; the
// indices follow from the records' numbers by their formulas.
#include "driver/model_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "models/chi_square.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

const std::string kCli = LOOMKIN_CLI;

struct Simulated {
  std::filesystem::path dir = test::scratch_dir();
  test::CommandResult last;
  bool ok = true;

  // Families of `model` with `params` over its defaults; the job file is the
  // one of model 3B (a saturated LOOM-3A analysis and the path model).
  Simulated(const std::string& model,
            int seed,
            const std::string& params = "",
            int families = 300) {
    std::string extra;
    if (!params.empty()) {
      test::write_file(dir / "truth.params", params);
      extra = " --params truth.params";
    }
    run("simulate --out j --model 3b --families 10 --seed 1");
    run("simulate --out s --model " + model + " --families " + std::to_string(families) +
        " --seed " + std::to_string(seed) + extra);
  }
  void run(const std::string& args) {
    last = test::run_command(kCli + " " + args, dir);
    ok = ok && last.status == 0;
  }
  // Runs both programs with their records.
  void fit(const std::string& data = "s.dat") {
    run("3a j.job " + data + " t3a.txt p3a.txt --json r3a.json");
    run("3b j.job " + data + " t3b.txt p3b.txt --json r3b.json");
  }
  test::CommandResult compare(const std::string& extra = "") {
    return test::run_command(kCli + " compare r3a.json r3b.json report.txt --json cmp.json" + extra,
                             dir);
  }
  nlohmann::json json(const std::string& name) const {
    return nlohmann::json::parse(test::read_file(dir / name));
  }
};

TEST(ModelComparison, DataOfThePathModelFitInNineOfTenReplicates) {
  int fitting = 0;
  constexpr int kReplicates = 50;
  for (int seed = 1; seed <= kReplicates; ++seed) {
    Simulated sim("3b", seed);
    sim.fit();
    ASSERT_TRUE(sim.ok) << sim.last.err;
    const auto run = sim.compare();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto c = sim.json("cmp.json");
    EXPECT_EQ(c["df"], 11);  // 30 against the 19 of H C P FF FM B I and the moments
    if (c["p_value"].get<double>() > 0.01) ++fitting;
  }
  EXPECT_GE(fitting, 45);
}

TEST(ModelComparison, CorrelationsNoPathModelGivesDoNotFit) {
  // The path model gives PF-IM and IF-PM one correlation; these differ.
  Simulated sim("3a", 5, "R14 0.3\nR23 -0.3\n", 500);
  sim.fit();
  ASSERT_TRUE(sim.ok) << sim.last.err;
  ASSERT_EQ(sim.compare().status, 0);
  const auto c = sim.json("cmp.json");
  EXPECT_LT(c["p_value"].get<double>(), 1e-6);
  // The residuals show where: R14 above the path model, R23 below.
  double r14 = 0, r23 = 0;
  for (const auto& r : c["residuals"]) {
    if (r["correlation"] == "R14") r14 = r["standardized"].get<double>();
    if (r["correlation"] == "R23") r23 = r["standardized"].get<double>();
  }
  EXPECT_GT(r14, 3.0);
  EXPECT_LT(r23, -3.0);
}

TEST(ModelComparison, IndicesFollowFromTheRecordsByTheirFormulas) {
  Simulated sim("3b", 7);
  sim.fit();
  ASSERT_TRUE(sim.ok) << sim.last.err;
  ASSERT_EQ(sim.compare().status, 0);
  const auto a = sim.json("r3a.json"), b = sim.json("r3b.json"), c = sim.json("cmp.json");
  const double t = b["analyses"][0]["fit"]["minus_2_ln_l"].get<double>() -
                   a["analyses"][0]["fit"]["minus_2_ln_l"].get<double>();
  const int df = a["analyses"][0]["fit"]["free_parameters"].get<int>() -
                 b["analyses"][0]["fit"]["free_parameters"].get<int>();
  EXPECT_EQ(c["chi_square"].get<double>(), t);
  EXPECT_EQ(c["df"].get<int>(), df);
  const double n = a["data"]["families"].get<double>();
  EXPECT_NEAR(c["rmsea"].get<double>(), std::sqrt(std::max(t - df, 0.0) / (df * (n - 1))), 1e-15);
  const double t0 = a["data"]["independence"]["minus_2_ln_l"].get<double>() -
                    a["analyses"][0]["fit"]["minus_2_ln_l"].get<double>();
  const int df0 = 30 - 12;
  EXPECT_NEAR(c["cfi"].get<double>(), 1 - std::max(t - df, 0.0) / std::max({t0 - df0, t - df, 0.0}),
              1e-15);
  EXPECT_NEAR(c["tli"].get<double>(), (t0 / df0 - t / df) / (t0 / df0 - 1), 1e-12);
  // SRMR: the root mean square of the 18 differences, each the saturated
  // estimate less the path model's expected correlation of the record.
  double squares = 0;
  const auto& expected = b["analyses"][0]["model_3b"]["expected_correlations"];
  int i = 0;
  for (const auto& r : c["residuals"]) {
    squares += std::pow(r["difference"].get<double>(), 2);
    ++i;
  }
  EXPECT_EQ(i, 18);
  EXPECT_NEAR(c["srmr"].get<double>(), std::sqrt(squares / 18), 1e-15);
  // The expected PF-PM correlation is the record's.
  for (const auto& r : c["residuals"]) {
    if (r["correlation"] == "R13") {
      EXPECT_NEAR(r["loom_3b"].get<double>(), expected[0][2].get<double>(), 1e-12);
    }
  }
}

// The independence model in closed form is the LOOM-3A fit with every
// correlation fixed at 0.
TEST(ModelComparison, IndependenceModelIsTheFitWithEveryCorrelationZero) {
  Simulated sim("3b", 8);
  test::write_file(sim.dir / "zero.job",
                   "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n"
                   "PA (R12=0,R13=0,R14=0,R15=0,R16=0,R23=0,R24=0,R25=0,R26=0,R34=0,R35=0,\n"
                   "    R36=0,R45=0,R46=0,R56=0,R55=0,R66=0,R65=0)\n"
                   "IT (UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n<EOF>\n<EOF>\n");
  sim.run("3a zero.job s.dat t.txt p.txt --json zero.json");
  ASSERT_TRUE(sim.ok) << sim.last.err;
  const auto z = sim.json("zero.json");
  EXPECT_NEAR(z["data"]["independence"]["minus_2_ln_l"].get<double>(),
              z["analyses"][0]["fit"]["minus_2_ln_l"].get<double>(), 1e-6);
  EXPECT_EQ(z["data"]["independence"]["free_parameters"], 12);
}

TEST(ModelComparison, RefusesOtherDataUnconvergedFitsAndAnUnsaturatedAnalysis) {
  Simulated sim("3b", 9);
  sim.fit();
  sim.run("simulate --out other --model 3b --families 300 --seed 10");
  sim.run("3b j.job other.dat t.txt p.txt --json other3b.json");
  // A LOOM-3A analysis with R13 fixed is not saturated.
  test::write_file(sim.dir / "fixed.job",
                   "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\nPA (R13=0)\n"
                   "IT (UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC,R12,R14,R15,R16,\n"
                   "    R23,R24,R25,R26,R34,R35,R36,R45,R46,R56,R55,R66,R65)\n<EOF>\n<EOF>\n");
  sim.run("3a fixed.job s.dat t.txt p.txt --json fixed.json");
  ASSERT_TRUE(sim.ok) << sim.last.err;
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  for (const Case& c : {
           Case{"r3a.json other3b.json", 1, "refused: the records are of different data"},
           Case{"r3b.json r3a.json", 1, "refused: the first record is not of LOOM-3A"},
           Case{"fixed.json r3b.json", 1, "does not estimate R13 freely"},
           Case{"r3a.json r3b.json --analyses 1,2", 1, "the record has no analysis 2"},
           Case{"r3a.json", 2, "expected RECORD_3A RECORD_3B [REPORT]"},
           Case{"r3a.json r3b.json --analyses 1", 2, "--analyses needs two analysis numbers"},
           Case{"missing.json r3b.json", 1, "cannot read the record missing.json"},
       }) {
    const auto run = test::run_command(kCli + " compare " + c.args, sim.dir);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
  // A record whose fit has not converged.
  auto b = sim.json("r3b.json");
  b["analyses"][0]["fit"]["converged"] = false;
  test::write_file(sim.dir / "unconverged.json", b.dump());
  const auto run = test::run_command(kCli + " compare r3a.json unconverged.json", sim.dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("LOOM-3B analysis 1 has not converged"), std::string::npos) << run.err;
}

// A path at a bound: the mixture's p-value beside the plain one, and the rule.
TEST(ModelComparison, ABoundOfThePathModelGivesTheMixturePValueAndNamesItsRule) {
  Simulated sim("3b", 12);
  sim.fit();
  ASSERT_TRUE(sim.ok);
  auto b = sim.json("r3b.json");
  for (auto& p : b["analyses"][0]["parameters"])
    if (p["name"] == "FM") p["status"] = "at_bound";
  test::write_file(sim.dir / "bound.json", b.dump());
  const auto run =
      test::run_command(kCli + " compare r3a.json bound.json --json cmp.json", sim.dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto c = sim.json("cmp.json");
  const double t = c["chi_square"].get<double>();
  const int df = c["df"].get<int>();
  // 1/2 chi2(df) + 1/2 chi2(df + 1).
  EXPECT_NEAR(c["p_value_boundary"].get<double>(),
              0.5 * (models::chi_square_survival(t, df) + models::chi_square_survival(t, df + 1)),
              1e-14);
  EXPECT_EQ(c["p_value"].get<double>(), models::chi_square_survival(t, df));
  EXPECT_NE(c["boundary_rule"].get<std::string>().find(
                "chi-bar-square: 1 LOOM-3B parameter(s) at a bound"),
            std::string::npos);
  EXPECT_EQ(c["at_bound"], nlohmann::json::array({"FM"}));
  EXPECT_NE(run.out.find("RULE: chi-bar-square"), std::string::npos);
}

// Paths with H^2 + C^2 = 1 (R = 0 with P = M = U = 0): the phenotype has no
// residual variance, and in this replicate the estimates hold the constraint
// on the child's phenotypic variance at its boundary. The record gives every
// constraint's status; the comparison counts the active one as a one-sided
// restriction (1/2 chi2(df) + 1/2 chi2(df + 1)), and with a path held at its
// bound as well two (1/4, 1/2, 1/4 on df, df + 1, df + 2) with the
// approximation named.
TEST(ModelComparison, AnActiveConstraintOfThePathModelCountsInTheMixture) {
  Simulated sim("3b", 2, "H 0.6\nC 0.8\nP 0\n");
  sim.fit();
  ASSERT_TRUE(sim.ok) << sim.last.err;
  const auto b = sim.json("r3b.json");
  const auto& constraints = b["analyses"][0]["fit"]["optimality"]["constraints"];
  ASSERT_EQ(constraints.size(), 10u);
  const auto& child = constraints[0];
  EXPECT_EQ(child["label"], "VARIANCE OF CHILD'S PHENOTYPE");
  EXPECT_EQ(child["kind"], "inequality");
  EXPECT_TRUE(child["active"].get<bool>());
  EXPECT_TRUE(child["binding"].get<bool>());
  EXPECT_GT(child["multiplier"].get<double>(), 1.0);
  EXPECT_LT(std::abs(child["value"].get<double>()), 1e-5);
  // The adult's is the same function of the free paths (Y = Z = 1): at the
  // same value, but not a second restriction.
  EXPECT_EQ(constraints[1]["value"], child["value"]);
  EXPECT_FALSE(constraints[1]["active"].get<bool>());
  for (std::size_t k = 1; k < constraints.size(); ++k) {
    EXPECT_EQ(constraints[k]["number"], k + 1);
    EXPECT_FALSE(constraints[k]["active"].get<bool>()) << k + 1;
    EXPECT_EQ(constraints[k]["multiplier"], 0.0) << k + 1;
  }
  // The model 3B page prints 1 - CC(1) as the variance.
  EXPECT_NEAR(b["analyses"][0]["model_3b"]["constraints"][0]["value"].get<double>(),
              1.0 - child["value"].get<double>(), 1e-15);

  ASSERT_EQ(sim.compare().status, 0);
  const auto c = sim.json("cmp.json");
  const double t = c["chi_square"].get<double>();
  const int df = c["df"].get<int>();
  EXPECT_EQ(df, 11);
  auto s = [&](int d) { return models::chi_square_survival(t, d); };
  EXPECT_NEAR(c["p_value_boundary"].get<double>(), 0.5 * s(df) + 0.5 * s(df + 1), 1e-14);
  EXPECT_EQ(c["at_bound"], nlohmann::json::array());
  EXPECT_EQ(c["active_constraints"], nlohmann::json::array({"VARIANCE OF CHILD'S PHENOTYPE"}));
  EXPECT_EQ(c["boundary_rule"],
            "chi-bar-square: 1 LOOM-3B inequality constraint(s) active, sum over j = 0..1 of "
            "C(1, j) 2^-1 chi-square(11 + j)");
  EXPECT_NE(test::read_file(sim.dir / "report.txt")
                .find(" ACTIVE CONSTRAINTS: VARIANCE OF CHILD'S PHENOTYPE  P (BOUNDARY) = "),
            std::string::npos);

  // FM held at its bound by the data (the polish leaves it iterated there).
  auto bound = b;
  bound["analyses"][0]["fit"]["optimality"]["held_at_bound"] =
      nlohmann::json::array({{{"parameter", "FM"}, {"side", "lower"}, {"bound", 0.0}}});
  test::write_file(sim.dir / "bound.json", bound.dump());
  ASSERT_EQ(test::run_command(kCli + " compare r3a.json bound.json --json two.json", sim.dir).status,
            0);
  const auto two = sim.json("two.json");
  EXPECT_EQ(two["at_bound"], nlohmann::json::array({"FM"}));
  EXPECT_NEAR(two["p_value_boundary"].get<double>(),
              0.25 * s(df) + 0.5 * s(df + 1) + 0.25 * s(df + 2), 1e-14);
  EXPECT_NE(two["boundary_rule"].get<std::string>().find(
                "1 LOOM-3B parameter(s) at a bound and 1 LOOM-3B inequality constraint(s) active, "
                "sum over j = 0..2 of C(2, j) 2^-2 chi-square(11 + j) (the weights of independent "
                "restrictions"),
            std::string::npos)
      << two["boundary_rule"];
}

// Two LOOM-3B analyses of one job, the second fixing the path I at its lower
// bound 0: the likelihood-ratio entry gives 1/2 chi2(0) + 1/2 chi2(1) beside
// the plain p-value, and names the rule and the parameter.
TEST(ModelComparison, TheLikelihoodRatioTableNamesTheBoundaryRule) {
  Simulated sim("3b", 13, "I 0\n");
  const std::string paths = "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=";
  const std::string tail = ",V=1,J=0,\n    W=1)\n";
  test::write_file(
      sim.dir / "bound.job",
      "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n<EOF>\n" + paths + "0.3" + tail +
          "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n" + paths + "0" +
          tail + "IT (H,C,P,FF,FM,B,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)\n<EOF>\n");
  sim.run("3b bound.job s.dat t.txt p.txt --json bound.json");
  ASSERT_TRUE(sim.ok) << sim.last.err;
  const auto r = sim.json("bound.json");
  ASSERT_EQ(r["likelihood_ratio_tests"]["entries"].size(), 1u)
      << r["likelihood_ratio_tests"].dump();
  const auto& e = r["likelihood_ratio_tests"]["entries"][0];
  EXPECT_EQ(e["df"], 1);
  const double t = e["statistic"].get<double>();
  if (t > 0) {
    EXPECT_NEAR(e["p_value_boundary"].get<double>(), 0.5 * models::chi_square_survival(t, 1),
                1e-15);
  } else {
    EXPECT_EQ(e["p_value_boundary"].get<double>(), 1.0);  // the estimate of I on its bound
  }
  EXPECT_NE(e["boundary_rule"].get<std::string>().find("1 parameter(s) fixed at a bound (I)"),
            std::string::npos);
}

}  // namespace
}  // namespace loomkin
