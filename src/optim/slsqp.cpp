/*
 * Minimizes a caller's function under bounds and constraints by driving NLopt's SLSQP through C
 * callbacks that share one Frame. The start is moved inside the bounds and evaluated before NLopt
 * takes over. During the run an evaluation yields the objective and all constraint values
 * together, and the constraint callbacks reuse the stored numbers while the point is unchanged. An
 * exception from the problem is kept in the Frame, stops NLopt and comes out once its C code has
 * returned. Otherwise NLopt's return code becomes the status and the message.
 */
#include "optim/slsqp.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace loomkin::optim {
namespace {

// NLopt's view of one minimization: the problem, the constraint indices by
// kind, and a cache of the latest evaluation (NLopt asks for the objective
// and then for each constraint group at the same point).
class Frame {
 public:
  // c_ and jac_ have room for every constraint value, ignored ones included, because the problem
  // fills all m of them.
  Frame(SlsqpProblem& problem, std::size_t n, std::span<const ConstraintKind> kinds, double tol)
      : problem_(problem),
        n_(n),
        m_(kinds.size()),
        tolerance_(tol),
        x_(n),
        grad_(n),
        c_(kinds.size()),
        jac_(kinds.size() * n) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      // These lists map NLopt's row numbers to the problem's: kinds {inequality, ignored,
      // equality, inequality} give inequalities_ {0, 3} and equalities_ {2}, and constraint 1
      // never reaches NLopt.
      if (kinds[i] == ConstraintKind::inequality) inequalities_.push_back(i);
      if (kinds[i] == ConstraintKind::equality) equalities_.push_back(i);
    }
  }

  const std::vector<std::size_t>& inequalities() const { return inequalities_; }
  const std::vector<std::size_t>& equalities() const { return equalities_; }
  std::int32_t evaluations() const { return evaluations_; }
  std::int32_t improvements() const { return improvements_; }
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

  // Evaluates the start with its derivatives before NLopt sees it; NLopt's
  // first call, there, takes this evaluation.
  double evaluate_start(std::span<const double> x) {
    // Derivatives are requested so that NLopt's first call can take the gradient without a second
    // evaluation. This runs outside NLopt, so an exception from the problem goes straight to the
    // caller of slsqp.
    evaluate(x.data(), true);
    start_pending_ = true;
    return value_;
  }

  static double objective(unsigned n, const double* x, double* grad, void* data) {
    Frame& f = *static_cast<Frame*>(data);
    try {
      // The points are compared by content, since NLopt may pass its own copy. The flag serves one
      // call only; later objective calls evaluate afresh.
      const bool at_start = f.start_pending_ && std::memcmp(x, f.x_.data(), n * sizeof(double)) == 0;
      f.start_pending_ = false;
      if (!at_start) f.evaluate(x, grad != nullptr);
      if (grad != nullptr) std::copy(f.grad_.begin(), f.grad_.begin() + n, grad);
      // NaN and both infinities become +HUGE_VAL: NaN would make comparisons meaningless, and
      // minus infinity would look like the lowest value of all.
      return std::isfinite(f.value_) ? f.value_ : HUGE_VAL;
    } catch (...) {
      f.fail();
      return HUGE_VAL;
    }
  }

  // NLopt's inequalities are satisfied when <= 0, ours when >= 0.
  static void inequality(
      unsigned k, double* result, unsigned n, const double* x, double* grad, void* data) {
    // The factor -1 applies to values and gradients alike: c = 3 is passed as -3, satisfied, and c
    // = -2 as 2, violated.
    static_cast<Frame*>(data)->constraint(k, result, n, x, grad, -1.0, true);
  }
  static void equality(
      unsigned k, double* result, unsigned n, const double* x, double* grad, void* data) {
    static_cast<Frame*>(data)->constraint(k, result, n, x, grad, 1.0, false);
  }

  void set_optimizer(nlopt_opt opt) { opt_ = opt; }

 private:
  void evaluate(const double* x, bool with_gradient) {
    std::copy(x, x + n_, x_.begin());
    value_ = problem_.evaluate(x_, with_gradient ? std::span<double>(grad_) : std::span<double>(),
                               c_, with_gradient ? std::span<double>(jac_) : std::span<double>());
    ++evaluations_;
    cached_ = true;
    cached_jacobian_ = with_gradient;
    // Only strictly lower values at feasible points count: feasible values 5, 7, 4, 4, 3 give two
    // improvements, for 4 and 3. After an infeasible start the first feasible point counts too,
    // because best_ is still HUGE_VAL.
    if (std::isfinite(value_) && violation() <= tolerance_ && value_ < best_) {
      if (evaluations_ > 1) ++improvements_;  // the start itself is no step
      best_ = value_;
    }
  }

  // The largest single violation, not the sum: an inequality at -0.5 and an equality at 0.2 give
  // 0.5.
  double violation() const {
    double v = 0.0;
    for (std::size_t i : inequalities_) v = std::max(v, -c_[i]);
    for (std::size_t i : equalities_) v = std::max(v, std::abs(c_[i]));
    return v;
  }

  void constraint(unsigned k,
                  double* result,
                  unsigned n,
                  const double* x,
                  double* grad,
                  double sign,
                  bool inequality) {
    try {
      const bool same_point = cached_ && std::memcmp(x, x_.data(), n * sizeof(double)) == 0;
      // A point evaluated for its values alone is evaluated again when its Jacobian is wanted,
      // which adds one to evaluations_.
      if (!same_point || (grad != nullptr && !cached_jacobian_)) evaluate(x, grad != nullptr);
      const std::vector<std::size_t>& rows = inequality ? inequalities_ : equalities_;
      for (unsigned r = 0; r < k; ++r) {
        const std::size_t i = rows[r];
        result[r] = sign * c_[i];
        if (grad == nullptr) continue;
        // NLopt wants the gradients row by row, while the problem stores its Jacobian by columns.
        // With m = 3 and n = 2, constraint 2 and j = 1 are read from jac_[2 + 1 * 3] = jac_[5]; as
        // row r = 0 the value goes to grad[1].
        for (unsigned j = 0; j < n; ++j) grad[r * n + j] = sign * jac_[i + j * m_];
      }
    } catch (...) {
      fail();
      std::fill(result, result + k, 0.0);
    }
  }

  // The exception waits for the return of nlopt_optimize: none may cross
  // NLopt's C frames.
  void fail() {
    // The first exception is kept and a later one dropped. opt_ must be set before the
    // minimization starts, or there is nothing to stop.
    if (!error_) error_ = std::current_exception();
    nlopt_force_stop(opt_);
  }

  SlsqpProblem& problem_;
  std::size_t n_, m_;
  double tolerance_;
  std::vector<double> x_, grad_, c_, jac_;
  std::vector<std::size_t> inequalities_, equalities_;
  double value_ = HUGE_VAL;
  double best_ = HUGE_VAL;
  bool cached_ = false;
  bool cached_jacobian_ = false;
  bool start_pending_ = false;
  std::int32_t evaluations_ = 0;
  std::int32_t improvements_ = 0;
  std::exception_ptr error_;
  nlopt_opt opt_ = nullptr;
};

struct Destroy {
  void operator()(nlopt_opt opt) const { nlopt_destroy(opt); }
};

SlsqpStatus status_of(nlopt_result r) {
  switch (r) {
    case NLOPT_SUCCESS:
    case NLOPT_STOPVAL_REACHED:
    case NLOPT_FTOL_REACHED:
    case NLOPT_XTOL_REACHED:
      return SlsqpStatus::converged;
    case NLOPT_ROUNDOFF_LIMITED:
      return SlsqpStatus::roundoff_limited;
    case NLOPT_MAXEVAL_REACHED:
    case NLOPT_MAXTIME_REACHED:
      return SlsqpStatus::evaluation_limit;
    default:
      return SlsqpStatus::failed;
  }
}

// The views point to string literals, so a result can keep its message after the optimizer is
// destroyed.
std::string_view message_of(nlopt_result r) {
  switch (r) {
    case NLOPT_SUCCESS:
      return "SUCCESS";
    case NLOPT_STOPVAL_REACHED:
      return "OBJECTIVE BELOW ITS STOP VALUE";
    case NLOPT_FTOL_REACHED:
      return "CHANGE OF THE OBJECTIVE BELOW ITS TOLERANCE";
    case NLOPT_XTOL_REACHED:
      return "CHANGE OF THE PARAMETERS BELOW ITS TOLERANCE";
    case NLOPT_MAXEVAL_REACHED:
      return "EVALUATION LIMIT REACHED";
    case NLOPT_MAXTIME_REACHED:
      return "TIME LIMIT REACHED";
    case NLOPT_ROUNDOFF_LIMITED:
      return "ROUNDING ERRORS PREVENT FURTHER PROGRESS";
    case NLOPT_FORCED_STOP:
      return "STOPPED BY THE PROBLEM";
    case NLOPT_INVALID_ARGS:
      return "INVALID ARGUMENTS";
    case NLOPT_OUT_OF_MEMORY:
      return "OUT OF MEMORY";
    default:
      return "FAILURE";
  }
}

}  // namespace

SlsqpResult slsqp(SlsqpProblem& problem,
                  std::span<const double> x0,
                  std::span<const double> lower,
                  std::span<const double> upper,
                  std::span<const ConstraintKind> kinds,
                  const SlsqpSettings& settings) {
  const std::size_t n = x0.size();
  SlsqpResult result;
  result.x.assign(x0.begin(), x0.end());
  // NLopt refuses a start outside its bounds. lower and upper need n values each, with lower[j] <=
  // upper[j] as std::clamp requires; 5 in [0, 2] becomes 2.
  for (std::size_t j = 0; j < n; ++j) result.x[j] = std::clamp(result.x[j], lower[j], upper[j]);

  Frame frame(problem, n, kinds, settings.constraint_tolerance);
  // Declared after frame, so the optimizer, which holds pointers to frame, is destroyed first.
  const std::unique_ptr<nlopt_opt_s, Destroy> opt(
      nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n)));
  if (!opt) {
    result.message = message_of(NLOPT_OUT_OF_MEMORY);
    return result;
  }
  frame.set_optimizer(opt.get());
  nlopt_set_lower_bounds(opt.get(), lower.data());
  nlopt_set_upper_bounds(opt.get(), upper.data());
  nlopt_set_min_objective(opt.get(), &Frame::objective, &frame);
  // Long enough for either group; each reads only as many entries as it has constraints.
  const std::vector<double> tolerances(kinds.size(), settings.constraint_tolerance);
  if (!frame.inequalities().empty())
    nlopt_add_inequality_mconstraint(opt.get(), static_cast<unsigned>(frame.inequalities().size()),
                                     &Frame::inequality, &frame, tolerances.data());
  if (!frame.equalities().empty())
    nlopt_add_equality_mconstraint(opt.get(), static_cast<unsigned>(frame.equalities().size()),
                                   &Frame::equality, &frame, tolerances.data());
  nlopt_set_ftol_abs(opt.get(), settings.f_tolerance);
  if (settings.x_tolerance > 0.0) nlopt_set_xtol_rel(opt.get(), settings.x_tolerance);
  if (settings.max_evaluations > 0) nlopt_set_maxeval(opt.get(), settings.max_evaluations);

  if (n == 0) {
    result.message = message_of(NLOPT_INVALID_ARGS);
    return result;
  }
  // NLopt reads the constraints of a start without a value before it has
  // evaluated them: such a start is refused here.
  if (!std::isfinite(frame.evaluate_start(result.x))) {
    result.f = HUGE_VAL;
    result.status = SlsqpStatus::no_value_at_start;
    result.message = "NO VALUE AT THE START";
    result.evaluations = frame.evaluations();
    return result;
  }
  double f = HUGE_VAL;
  const nlopt_result code = nlopt_optimize(opt.get(), result.x.data(), &f);
  // This precedes filling the result: after an exception in a callback the code says only that
  // NLopt was stopped, and the caller gets the exception instead.
  frame.rethrow();
  result.f = f;
  result.status = status_of(code);
  result.message = message_of(code);
  result.evaluations = frame.evaluations();
  result.improvements = frame.improvements();
  return result;
}

}  // namespace loomkin::optim
