#include "fit/start_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "optim/equalities.h"
#include "optim/slsqp.h"

namespace loomkin::fit {
namespace {

constexpr std::size_t kPaths = models::kPathParameters;
constexpr std::size_t kConstraints = models::kConstraints3b;
constexpr std::size_t kVariables = 6;

// The entries (row, column; 1-based) of the 6 x 6 matrix that hold the
// eighteen correlations of the path model, in the order of its equation
// table: the parents' own and spouse correlations, parent-child, siblings,
// the child's own PC-IC and PC with a sibling's IC.
constexpr std::array<std::array<std::size_t, 2>, kFittedCorrelations> kEntries{{
    {1, 2},
    {3, 4},
    {1, 3},
    {1, 4},
    {2, 3},
    {2, 4},
    {1, 5},
    {3, 5},
    {1, 6},
    {3, 6},
    {2, 5},
    {4, 5},
    {2, 6},
    {4, 6},
    {5, 5},
    {6, 6},
    {6, 5},
    {5, 6},
}};

enum Path : std::size_t { kH, kC, kY, kZ, kM, kU, kP, kFF, kFM, kB, kI, kV, kJ, kW };

// The grid of least-squares starts: levels of the genetic paths (H, J), of
// the cultural paths (C, I) and of the transmission paths (FF, FM). The
// residual path B starts in the middle, the adult multipliers at 1, the
// spouse terms M and U at 0 and P at the summary's spouse correlation.
constexpr double kGeneticLevels[] = {0.2, 0.5, 0.8};
constexpr double kCulturalLevels[] = {0.2, 0.5};
constexpr double kTransmissionLevels[] = {0.25};
constexpr double kResidualStart = 0.5;

// Distance of the starts from the bounds, in intervals H: almize moves an
// iterated start within 2H of a bound to 3H inside it.
constexpr double kBoundMargin = 3.0;

double level_of(
    std::size_t path, double genetic, double cultural, double transmission, double spouse) {
  switch (path) {
    case kH:
    case kJ:
      return genetic;
    case kC:
    case kI:
      return cultural;
    case kFF:
    case kFM:
      return transmission;
    case kB:
      return kResidualStart;
    case kY:
    case kZ:
    case kV:
    case kW:
      return 1.0;
    case kP:
      return spouse;
    default:
      return 0.0;
  }
}

// The path model at `paths`: its correlations and constraint values.
void path_model(std::span<const double> paths,
                loomkin_parms& parms,
                std::array<double, 36>& correlations,
                std::array<double, kConstraints>& cc) {
  models::rhinit(paths.first(kPaths), parms);
  models::set_correlations_3b(parms, correlations);
  models::constr(parms, cc);
}

// The weighted sum of squared differences from the targets.
double weighted_squares(const std::array<double, 36>& correlations,
                        const CorrelationTargets& targets) {
  double f = 0.0;
  for (std::size_t e = 0; e < kFittedCorrelations; ++e) {
    const double d = correlations[targets.entry[e]] - targets.r[e];
    f += targets.weight[e] * d * d;
  }
  return f;
}

// The least-squares problem over the free paths.
class CorrelationFit final : public optim::SlsqpProblem {
 public:
  CorrelationFit(std::span<const double> xall,
                 std::span<const std::int32_t> itp,
                 std::span<const std::size_t> free,
                 const CorrelationTargets& targets)
      : itp_(itp), free_(free), targets_(targets) {
    std::copy_n(xall.begin(), kPaths, paths_.begin());
    for (double w : targets.weight) total_weight_ += w;
  }

  double total_weight() const { return total_weight_; }

  // The paths at z: the free ones set, their partners following them.
  const std::array<double, kPaths>& paths_at(std::span<const double> z) {
    for (std::size_t k = 0; k < free_.size(); ++k) paths_[free_[k]] = z[k];
    optim::apply_equalities(paths_, itp_.first(kPaths));
    return paths_;
  }

  double evaluate(std::span<const double> z,
                  std::span<double> grad,
                  std::span<double> c,
                  std::span<double> jac) override {
    const auto& paths = paths_at(z);
    const double f = values(paths, c);
    if (grad.empty()) return f;
    models::path_derivatives(paths, derivatives_);
    // Infinite where S = sqrt(U*M) leaves 0: no value there, the minimizer
    // steps back.
    if (!finite(derivatives_)) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t m = c.size();
    std::ranges::fill(grad, 0.0);
    std::ranges::fill(jac, 0.0);
    for (std::size_t p = 0; p < kPaths; ++p) {
      const std::size_t k = free_index(p);
      if (k == free_.size()) continue;
      for (std::size_t e = 0; e < kFittedCorrelations; ++e) {
        const double residual = correlations_[targets_.entry[e]] - targets_.r[e];
        grad[k] += 2.0 * targets_.weight[e] * residual *
                   derivatives_.correlations[targets_.entry[e]][p] / total_weight_;
      }
      for (std::size_t i = 0; i < m; ++i) jac[i + k * m] += derivatives_.constraints[i][p];
    }
    return f;
  }

 private:
  // The misfit at `paths`; the constraint values into c when it has room.
  double values(const std::array<double, kPaths>& paths, std::span<double> c) {
    path_model(paths, parms_, correlations_, cc_);
    std::copy_n(cc_.begin(), c.size(), c.begin());
    return weighted_squares(correlations_, targets_) / total_weight_;
  }

  // Which free path p is, or follows; free_.size() for neither.
  std::size_t free_index(std::size_t p) const {
    const std::size_t q = optim::leader(itp_.first(kPaths), p);
    return static_cast<std::size_t>(std::ranges::find(free_, q) - free_.begin());
  }

  static bool finite(const models::PathDerivatives& d) {
    auto all = [](const auto& rows) {
      return std::ranges::all_of(rows, [](const auto& row) {
        return std::ranges::all_of(row, [](double v) { return std::isfinite(v); });
      });
    };
    return all(d.correlations) && all(d.constraints);
  }

  std::span<const std::int32_t> itp_;
  std::span<const std::size_t> free_;
  const CorrelationTargets& targets_;
  double total_weight_ = 0.0;
  std::array<double, kPaths> paths_{};
  loomkin_parms parms_{};
  std::array<double, 36> correlations_{};
  std::array<double, kConstraints> cc_{};
  models::PathDerivatives derivatives_{};
};

}  // namespace

CorrelationTargets correlation_targets(const SummaryCorrelations& summary) {
  CorrelationTargets t;
  for (std::size_t e = 0; e < kFittedCorrelations; ++e) {
    const auto [row, col] = kEntries[e];
    t.entry[e] = (row - 1) + kVariables * (col - 1);
    t.r[e] = summary.r[t.entry[e]];
    t.weight[e] = std::max(0.0, static_cast<double>(summary.n[t.entry[e]]));
  }
  return t;
}

double correlation_misfit(std::span<const double> paths, const CorrelationTargets& targets) {
  loomkin_parms parms{};
  std::array<double, 36> correlations{};
  std::array<double, kConstraints> cc{};
  path_model(paths, parms, correlations, cc);
  double total = 0.0;
  for (double w : targets.weight) total += w;
  return total > 0.0 ? weighted_squares(correlations, targets) / total : 0.0;
}

AutomaticStarts automatic_starts_3b(const StartProblem& problem,
                                    const CorrelationTargets& targets) {
  AutomaticStarts result;
  const std::size_t nall = problem.xall.size();
  std::vector<std::size_t> free;
  for (std::size_t p = 0; p < kPaths && p < nall; ++p)
    if (problem.itp[p] == 1 && !problem.set_by_card[p]) free.push_back(p);
  CorrelationFit fit(problem.xall, problem.itp, free, targets);
  if (free.empty() || !(fit.total_weight() > 0.0)) return result;

  const double margin = kBoundMargin * problem.h;
  std::vector<double> lower(free.size()), upper(free.size()), z(free.size());
  for (std::size_t k = 0; k < free.size(); ++k) {
    lower[k] = problem.bounds[free[k]] + margin;
    upper[k] = problem.bounds[nall + free[k]] - margin;
  }
  const std::vector<optim::ConstraintKind> kinds(
      kConstraints,
      problem.constrained ? optim::ConstraintKind::inequality : optim::ConstraintKind::ignored);
  const double spouse = targets.r[2];  // PF with PM
  optim::SlsqpSettings settings;
  settings.f_tolerance = 1e-9;
  settings.max_evaluations = 2000;

  double best = std::numeric_limits<double>::infinity();
  std::vector<double> best_z;
  std::array<double, kConstraints> cc{};
  for (double g : kGeneticLevels) {
    for (double c : kCulturalLevels) {
      for (double t : kTransmissionLevels) {
        for (std::size_t k = 0; k < free.size(); ++k)
          z[k] = std::clamp(level_of(free[k], g, c, t, spouse), lower[k], upper[k]);
        const optim::SlsqpResult r = optim::slsqp(fit, z, lower, upper, kinds, settings);
        ++result.grid_starts;
        result.evaluations += r.evaluations;
        fit.evaluate(r.x, {}, cc, {});
        const bool feasible =
            !problem.constrained || std::ranges::all_of(cc, [](double v) { return v >= -1e-8; });
        if (feasible && std::isfinite(r.f) && r.f < best) {
          best = r.f;
          best_z = r.x;
        }
      }
    }
  }
  if (best_z.empty()) return result;
  const auto& paths = fit.paths_at(best_z);
  std::ranges::copy(paths, problem.xall.begin());
  for (std::size_t p : free) result.fitted[p] = true;
  result.count = static_cast<int>(free.size());
  result.objective = best;
  return result;
}

}  // namespace loomkin::fit
