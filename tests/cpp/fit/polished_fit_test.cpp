// Polished fits on fresh simulations of both models (300 and 1,500 families,
// unit scale and natural units, default and near starts) against reference
// optima computed here: Newton's method on the exact gradient from the truth
// (model 3A), sequential quadratic programming from the truth and from
// perturbed truths (model 3B), the best point kept. Every polished fit ends
// within 1e-3 of -2 ln L of the best known optimum and at a point where every
// family's covariance matrix is positive definite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "loomkin/models.h"
#include "models/family_simulator.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "optim/optimum_search.h"
#include "optim/slsqp.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

using Vector = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t k3a = 30, k3b = 26, kMoments = 12, kPaths = 14;

enum class Start { defaults, near };

struct Study {
  const char* name;
  driver::Program program;
  int families;
  bool natural_units;  // means about 100, variances about 200
  Start start;
  std::uint64_t seed;
  int min_children = 1, max_children = 3;
  bool j_free = false;  // model 3B: J estimated too
  bool all = false;     // model 3A: IT (means, parents' variances, ALL)
};

// Means and variances of the six variables as they are in natural units.
void to_natural_units(double* moments) {
  const double means[6] = {100, 95, 102, 97, 101, 96};
  const double variances[6] = {200, 180, 210, 190, 205, 185};
  for (int v = 0; v < 6; ++v) {
    moments[v] = means[v];
    moments[6 + v] = variances[v];
  }
}

std::string numbers(const std::vector<std::string>& names, const Vector& values) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    char item[64];
    std::snprintf(item, sizeof item, "%s=%.10g", names[i].c_str(), values[i]);
    s += item;
    if (i + 1 < names.size()) s += i % 4 == 3 ? ",\n   " : ",";
  }
  return s;
}

std::vector<std::string> trimmed_names(const input::ModelParameters& table) {
  std::vector<std::string> names;
  for (std::string_view n : table.names) names.emplace_back(n.substr(0, n.find(' ')));
  return names;
}

struct Fitted {
  double minus_2_ln_l = 0.0;
  Vector estimates;
  std::vector<int> iterated;  // the parameters the cards iterate
};

// Simulates the families, runs the job (with --no-polish when `polish` is
// false) and returns the fit of its one analysis; the family area keeps the
// families.
class StudyRun {
 public:
  explicit StudyRun(const Study& s) : study_(s) {
    models::SimulationSettings settings;
    settings.families = s.families;
    settings.seed = s.seed;
    settings.missing_rate = 0.02;
    settings.min_children = s.min_children;
    settings.max_children = s.max_children;
    if (s.program == driver::Program::loom3a) {
      models::Parameters3a t = models::default_parameters_3a();
      if (s.natural_units) to_natural_units(t.data());
      truth_.assign(t.begin(), t.end());
      std::ofstream data(dir_ / "sim.dat");
      models::simulate_families(t, settings, data);
    } else {
      models::Parameters3b t = models::default_parameters_3b();
      if (s.natural_units) to_natural_units(t.data() + kPaths);
      truth_.assign(t.begin(), t.end());
      std::ofstream data(dir_ / "sim.dat");
      models::simulate_families(models::parameters_3a_from_paths(t), settings, data);
    }
  }

  const Vector& truth() const { return truth_; }

  Fitted fit(bool polish) {
    const bool model_3a = study_.program == driver::Program::loom3a;
    const input::ModelParameters& table =
        model_3a ? input::model3a_parameters() : input::model3b_parameters();
    const std::vector<std::string> names = trimmed_names(table);
    std::vector<std::string> estimated;
    std::vector<int> iterated;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Model 3B: the paths H C P FF FM B I and the moments.
      const bool free = model_3a || i >= kPaths || i == 0 || i == 1 || (i >= 6 && i <= 10) ||
                        (study_.j_free && i == 12);
      if (!free) continue;
      if (!study_.all || i < 10) estimated.push_back(names[i]);
      iterated.push_back(static_cast<int>(i));
    }
    if (study_.all) {
      // ALL: the variances of the children, the correlations, with R34 = R12
      // and R23 = R14 (iterated here are their roots only).
      estimated.push_back("ALL");
      std::erase(iterated, 21);  // R34
      std::erase(iterated, 17);  // R23
    }
    Vector start = truth_;
    if (study_.start == Start::defaults) {
      if (model_3a) {
        start.clear();  // PA (): the default estimates
      } else {
        // Neutral paths (as the simulator's job has them); the moments from
        // the default estimates.
        for (auto [i, v] :
             {std::pair{0, 0.3}, {1, 0.3}, {6, 0.1}, {7, 0.2}, {8, 0.2}, {9, 0.5}, {10, 0.3}})
          start[static_cast<std::size_t>(i)] = v;
        start.resize(kPaths);
      }
    }
    std::ostringstream job;
    job << "FM " << models::kSimulatedFormat << " ID PO PH IN\n<EOF>\n";
    if (!model_3a) job << "<EOF>\n";
    std::vector<std::string> start_names(names.begin(),
                                         names.begin() + static_cast<std::ptrdiff_t>(start.size()));
    job << "PA (" << numbers(start_names, start) << ")\n";
    job << "IT (";
    for (std::size_t k = 0; k < estimated.size(); ++k)
      job << estimated[k] << (k + 1 == estimated.size() ? "" : k % 10 == 9 ? ",\n   " : ",");
    job << ")\n<EOF>\n";
    if (model_3a) job << "<EOF>\n";
    test::write_file(dir_ / "sim.job", job.str());

    driver::RunRecord record;
    driver::JobOptions options;
    options.polish = polish;
    driver::run_job(study_.program,
                    {(dir_ / "sim.job").string(), (dir_ / "sim.dat").string(),
                     (dir_ / "t.txt").string(), (dir_ / "p.txt").string()},
                    record, input::FamilyCapacity::unlimited, options);
    EXPECT_EQ(record.analyses.size(), 1u);
    Fitted f;
    if (record.analyses.empty() || !record.analyses[0].fit) return f;
    f.minus_2_ln_l = record.analyses[0].fit->minus_2_ln_l;
    for (const driver::ParameterRecord& p : record.analyses[0].parameters)
      f.estimates.push_back(p.estimate.value_or(kNaN));
    f.iterated = iterated;
    return f;
  }

 private:
  Study study_;
  std::filesystem::path dir_ = test::scratch_dir();
  Vector truth_;
};

// -2 ln L at xall (NaN where a family's matrix is not positive definite),
// with its gradient and the constraint values and Jacobian of model 3B.
// Ties (follower, root) hold at every evaluation; the gradient of a root
// takes its followers' in.
struct Model {
  bool model_3a;
  std::vector<std::pair<std::size_t, std::size_t>> ties;
  std::size_t nall() const { return model_3a ? k3a : k3b; }
  double value(Vector xall,
               Vector* gx = nullptr,
               Vector* cc = nullptr,
               Vector* cjac = nullptr) const {
    for (auto [follower, root] : ties) xall[follower] = xall[root];
    Vector g(nall()), c(model_3a ? 1 : 10), j(c.size() * nall());
    double fx = 0.0;
    if (model_3a)
      models::fun3a_gradient(fx, xall, g, c, j);
    else
      models::fun3b_gradient(fx, xall, g, c, j);
    if (posdef_.count != 0) return kNaN;
    for (auto [follower, root] : ties) g[root] += g[follower];
    if (gx) *gx = g;
    if (cc) *cc = c;
    if (cjac) *cjac = j;
    return 2.0 * fx;
  }
};

// Newton's method from `x` over the parameters `free`, with the Hessian from
// central differences of the exact gradient and step halving where the value
// does not fall or has none.
double newton(const Model& m, Vector x, const std::vector<int>& free) {
  const std::size_t n = free.size();
  Vector g;
  double f = m.value(x, &g);
  for (int iteration = 0; iteration < 50 && std::isfinite(f); ++iteration) {
    std::vector<Vector> h(n, Vector(n));
    for (std::size_t a = 0; a < n; ++a) {
      const auto i = static_cast<std::size_t>(free[a]);
      const double step = 1e-5 * std::max(1.0, std::abs(x[i]));
      Vector up = x, down = x, gu, gd;
      up[i] += step;
      down[i] -= step;
      m.value(up, &gu);
      m.value(down, &gd);
      if (gu.empty() || gd.empty()) return f;
      for (std::size_t b = 0; b < n; ++b)
        h[b][a] = (gu[static_cast<std::size_t>(free[b])] - gd[static_cast<std::size_t>(free[b])]) /
                  (2.0 * step);
    }
    Vector minus_g(n);
    for (std::size_t a = 0; a < n; ++a) minus_g[a] = -g[static_cast<std::size_t>(free[a])];
    const std::optional<Vector> step = optim::test::solve(h, minus_g);
    if (!step) break;
    const Vector& d = *step;
    double t = 1.0, f_new = kNaN;
    Vector trial, g_new;
    for (int halving = 0; halving < 30; ++halving, t /= 2.0) {
      trial = x;
      for (std::size_t a = 0; a < n; ++a) trial[static_cast<std::size_t>(free[a])] += t * d[a];
      f_new = m.value(trial, &g_new);
      if (std::isfinite(f_new) && f_new <= f) break;
    }
    if (!(std::isfinite(f_new) && f_new <= f)) break;
    const bool done = f - f_new < 1e-11;
    x = trial;
    f = f_new;
    g = g_new;
    if (done) break;
  }
  return f;
}

// Model 3B over its free parameters under the ten constraints, for the
// SLSQP reference fits.
class Reference3b final : public optim::SlsqpProblem {
 public:
  Reference3b(const Model& m, Vector xall, std::vector<int> free)
      : m_(m), xall_(std::move(xall)), free_(std::move(free)) {}
  double evaluate(std::span<const double> x,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    for (std::size_t k = 0; k < free_.size(); ++k) xall_[static_cast<std::size_t>(free_[k])] = x[k];
    Vector g, cc, cj;
    const double f = m_.value(xall_, &g, &cc, &cj);
    if (!std::isfinite(f)) return kNaN;
    std::copy(cc.begin(), cc.end(), c.begin());
    if (grad.empty()) return f;
    for (std::size_t k = 0; k < free_.size(); ++k) {
      const auto i = static_cast<std::size_t>(free_[k]);
      grad[k] = g[i];
      for (std::size_t r = 0; r < c.size(); ++r) jac[r + c.size() * k] = cj[r + c.size() * i];
    }
    return f;
  }

 private:
  const Model& m_;
  Vector xall_;
  std::vector<int> free_;
};

double reference_3b(const Model& m, const Vector& truth, const std::vector<int>& free) {
  const input::ModelParameters& table = input::model3b_parameters();
  Vector lower, upper;
  for (int i : free) {
    lower.push_back(table.lower(i + 1));
    upper.push_back(table.upper(i + 1));
  }
  const std::vector<optim::ConstraintKind> kinds(10, optim::ConstraintKind::inequality);
  optim::SlsqpSettings settings;
  settings.f_tolerance = 1e-13;
  settings.max_evaluations = 5000;
  double best = std::numeric_limits<double>::infinity();
  models::SimulationRandom random(7);
  for (int restart = 0; restart < 6; ++restart) {
    Vector x0;
    for (int i : free) {
      const double t = truth[static_cast<std::size_t>(i)];
      // The truth, then truths moved by up to 10% of the parameter's size.
      x0.push_back(
          restart == 0 ? t : t + 0.1 * (2.0 * random.uniform() - 1.0) * std::max(0.2, std::abs(t)));
    }
    Reference3b problem(m, truth, free);
    const optim::SlsqpResult r = optim::slsqp(problem, x0, lower, upper, kinds, settings);
    if (std::isfinite(r.f)) best = std::min(best, r.f);
  }
  return best;
}

class PolishedFits : public ::testing::TestWithParam<Study> {};

TEST_P(PolishedFits, EndWithinAThousandthOfTheBestKnownOptimumAtAPositiveDefinitePoint) {
  const Study& s = GetParam();
  StudyRun run(s);
  const Fitted polished = run.fit(true);
  ASSERT_EQ(polished.estimates.size(), s.program == driver::Program::loom3a ? k3a : k3b);
  Model m{s.program == driver::Program::loom3a, {}};
  if (s.all) m.ties = {{21, 12}, {17, 14}};  // R34 = R12, R23 = R14

  Vector gx;
  const double at_end = m.value(polished.estimates, &gx);
  ASSERT_TRUE(std::isfinite(at_end)) << "the polished fit ends where a family's matrix is not "
                                        "positive definite";
  EXPECT_NEAR(at_end, polished.minus_2_ln_l, 1e-6 * std::abs(at_end));

  double best = m.model_3a ? newton(m, run.truth(), polished.iterated)
                           : reference_3b(m, run.truth(), polished.iterated);
  best = std::min(best, at_end);
  EXPECT_LE(at_end - best, 1e-3) << "reference " << best;

  // The seed's fit of the same data is never below the best known optimum.
  const Fitted seed = run.fit(false);
  EXPECT_GE(seed.minus_2_ln_l - best, -1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Simulations,
    PolishedFits,
    ::testing::Values(
        Study{"Small3aDefaults", driver::Program::loom3a, 300, false, Start::defaults, 11},
        Study{"Small3aNear", driver::Program::loom3a, 300, false, Start::near, 12},
        Study{"Natural3aDefaults", driver::Program::loom3a, 300, true, Start::defaults, 13},
        Study{"Large3aNaturalDefaults", driver::Program::loom3a, 1500, true, Start::defaults, 14},
        Study{"Small3bDefaults", driver::Program::loom3b, 300, false, Start::defaults, 21},
        Study{"Small3bNear", driver::Program::loom3b, 300, false, Start::near, 22},
        Study{"Natural3bDefaults", driver::Program::loom3b, 300, true, Start::defaults, 23},
        Study{"Large3bDefaults", driver::Program::loom3b, 1500, false, Start::defaults, 24},
        Study{"Small3aAllEqualities", driver::Program::loom3a, 300, true, Start::defaults, 15, 1, 3,
              false, true},
        Study{"Large3aNaturalNear", driver::Program::loom3a, 1500, true, Start::near, 16},
        Study{"OneChild3b", driver::Program::loom3b, 300, false, Start::defaults, 25, 1, 1},
        Study{"JFree3b", driver::Program::loom3b, 1500, false, Start::defaults, 26, 1, 4, true},
        Study{"Natural3bNear", driver::Program::loom3b, 1500, true, Start::near, 27, 1, 4, true},
        // Data on which the seed's fit ends where some families' matrices are
        // not positive definite (and says it converged).
        Study{"Tiny3aNaturalA", driver::Program::loom3a, 100, true, Start::defaults, 6},
        Study{"Tiny3aNaturalB", driver::Program::loom3a, 100, true, Start::defaults, 15},
        // The optimizer fixes H at 0, a saddle of the likelihood.
        Study{"SaddleAtBound3b", driver::Program::loom3b, 1500, false, Start::defaults, 150003}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loomkin
