#include "fit/model_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fit/model_3a_steps.h"
#include "fit/model_derivatives.h"
#include "fit/model_table.h"
#include "fit/positive_definite_guard.h"
#include "fit/start_shrink.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/exported_args.h"
#include "io/page_header.h"
#include "io/record_io.h"
#include "loomkin/optim.h"
#include "optim/equalities.h"
#include "optim/exported_arrays.h"
#include "optim/termination.h"

namespace loomkin::fit {
namespace {

// Ties the iteration limit to the size of the problem: 12 iterated parameters give MAXIT 240.
constexpr int kIterationsPerParameter = 20;
constexpr std::int32_t kModel3a = 3;

[[noreturn]] void stop_with(std::string_view message) {
  host::message(message);
  host::stop();
}

// Everything almize reads before almini checks its own arguments: the
// vectors of NALL, the bounds and the partners of the equalities.
void check_arrays(const ModelFitArrays& a) {
  const optim::AlminiArrays& o = a.optimizer;
  const std::size_t nall = o.xall.size();
  if (a.names.size() != nall || o.itp.size() != nall || o.se.size() != nall ||
      a.itp_before_fit.size() != nall || a.u.size() != nall)
    stop_with("ALMIZE: ARRAY SIZES INCONSISTENT WITH NALL");
  // A parameter's upper bound lies MAXPAR elements after its lower one. With NALL 5 and MAXPAR 4
  // the upper bound of parameter 1 would be the lower bound of parameter 5. A negative MAXPAR
  // already fails the first test, before the cast.
  if (o.maxpar < static_cast<std::int32_t>(nall) ||
      o.bnd.size() < 2 * static_cast<std::size_t>(o.maxpar))
    stop_with("ALMIZE: ARRAY DIMENSION \"MAXPAR\" INADEQUATE");
  for (std::size_t i = 0; i < nall; ++i) {
    const std::int32_t t = o.itp[i];
    // -3 names parameter 3, index 2, so -NALL still passes. apply_equalities indexes XALL by it
    // without a further test.
    if (t < 0 && static_cast<std::size_t>(-t) > nall) {
      host::message("ALMIZE: EQUALITY TO A PARAMETER OUTSIDE 1 TO NALL, PARAMETER",
                    static_cast<std::int32_t>(i + 1));
      host::stop();
    }
  }
}

double scale_of(const ModelFitArrays& a, std::size_t i) {
  return a.scale.empty() ? 1.0 : a.scale[i];
}

// Moves each iterated starting value at or beyond its inner limits (the
// bounds less 2H, H in the parameter's scale) to 3H inside the bound. A
// value that is not a number counts as below the lower limit, an infinite
// one as beyond its side.
void bring_inside_bounds(const ModelFitOptions& o, const ModelFitArrays& a) {
  const optim::AlminiArrays& p = a.optimizer;
  const auto maxpar = static_cast<std::size_t>(p.maxpar);
  for (std::size_t i = 0; i < p.xall.size(); ++i) {
    if (p.itp[i] != 1) continue;
    const double h = o.h * scale_of(a, i);
    const double lo = p.bnd[i] + 2.0 * h;
    const double hi = p.bnd[maxpar + i] - 2.0 * h;
    double& x = p.xall[i];
    if (std::isnan(x) || x <= lo) {
      x = lo + h;
    } else if (x >= hi) {
      x = hi - h;
    } else {
      continue;
    }
    io::write(o.terse_unit, "(' PARAMETER ',A,' VIOLATES BOUND -- RESET TO',G17.9)", a.names[i], x);
  }
}

optim::AlminiOptions optimizer_options(const ModelFitOptions& o, std::int32_t iterated) {
  optim::AlminiOptions a;
  a.ibnd = 1;
  a.ihess = o.ihess;
  a.ivar = o.ivar;
  a.ihx = o.ihx;
  a.iqob = o.iqob;
  a.iverb = o.iverb;
  a.maxit = kIterationsPerParameter * iterated;
  a.iout = o.prolix_unit;
  a.h = o.h;
  a.tol = o.tol;
  a.trupb = o.trupb;
  a.inlc = o.inlc;
  a.iscl = 0;
  a.rate = kFitRate;
  a.scl = kFitUpdateFactor;
  a.epscc = kFitConstraintTolerance;
  // The verdict after the polish gives the standard errors; the polish
  // needs only the scales of the parameters.
  if (o.polished) a.covariance = optim::CovarianceStep::quasi_newton;
  return a;
}

// U-scores: the final gradient (column 1 of W) of the parameters still
// iterated, in parameter order; 0 for the others.
std::int32_t take_u_scores(const ModelFitArrays& a) {
  // W holds the gradient packed, without gaps for fixed or equated parameters, so nx is both read
  // position and count. ITP 1, 0, -1, 1 gives U = W(1), 0, 0, W(2) and returns 2.
  std::int32_t nx = 0;
  for (std::size_t i = 0; i < a.u.size(); ++i)
    a.u[i] = a.optimizer.itp[i] == 1 ? a.optimizer.w[static_cast<std::size_t>(nx++)] : 0.0;
  return nx;
}

// The model over theta while a fit in other units runs (one at a time: the
// library is not reentrant).
struct UnitsInForce {
  optim::ModelFunction model = nullptr;
  std::vector<double> offset, scale;
  std::vector<double> x;  // XALL of the latest evaluation
};
UnitsInForce* units_in_force = nullptr;

// XALL of the point theta.
void in_data_units(const UnitsInForce& u, std::span<const double> theta, std::span<double> x) {
  for (std::size_t i = 0; i < theta.size(); ++i) x[i] = u.offset[i] + u.scale[i] * theta[i];
}

void model_in_units(double& fx, std::span<const double> theta, std::span<double> cc) {
  UnitsInForce& u = *units_in_force;
  in_data_units(u, theta, u.x);
  u.model(fx, u.x, cc);
}

// The optimizer's problem in the units of the fit: XALL and the bounds in
// theta from construction to to_data_units(), which puts XALL, SE, COV and
// the final gradient (column 1 of W) back in the data's units. An equated
// parameter takes the units of the parameter it follows, so that equal
// thetas are equal values.
class FitInUnits {
 public:
  FitInUnits(const ModelFitArrays& a, optim::ModelFunction model) : arrays_(a.optimizer) {
    const std::size_t n = a.optimizer.xall.size();
    if (a.scale.empty() || a.offset.empty()) return;
    units_.offset.assign(a.offset.begin(), a.offset.end());
    units_.scale.assign(a.scale.begin(), a.scale.end());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t leader = optim::leader(a.optimizer.itp, i);
      const std::size_t root = leader == optim::kNoLeader ? i : leader;
      units_.offset[i] = a.offset[root];
      units_.scale[i] = a.scale[root];
    }
    if (std::ranges::all_of(units_.offset, [](double o) { return o == 0.0; }) &&
        std::ranges::all_of(units_.scale, [](double c) { return c == 1.0; }))
      return;
    const auto maxpar = static_cast<std::size_t>(a.optimizer.maxpar);
    bounds_.assign(a.optimizer.bnd.begin(), a.optimizer.bnd.end());
    for (std::size_t i = 0; i < n; ++i) {
      a.optimizer.xall[i] = theta(i, a.optimizer.xall[i]);
      bounds_[i] = theta(i, bounds_[i]);
      bounds_[maxpar + i] = theta(i, bounds_[maxpar + i]);
    }
    units_.model = model;
    units_.x.assign(n, 0.0);
    arrays_.bnd = bounds_;
    units_in_force = &units_;
  }
  ~FitInUnits() {
    if (units_in_force == &units_) units_in_force = nullptr;
  }
  FitInUnits(const FitInUnits&) = delete;
  FitInUnits& operator=(const FitInUnits&) = delete;

  bool active() const { return units_in_force == &units_; }
  const optim::AlminiArrays& arrays() const { return arrays_; }
  const UnitsInForce& units() const { return units_; }

  void to_data_units() {
    if (!active()) return;
    const optim::AlminiArrays& a = arrays_;
    const auto ld = static_cast<std::size_t>(a.maxitp);
    std::vector<double> iterated;
    for (std::size_t i = 0; i < a.xall.size(); ++i) {
      a.xall[i] = units_.offset[i] + units_.scale[i] * a.xall[i];
      a.se[i] *= units_.scale[i];
      if (a.itp[i] == 1) iterated.push_back(units_.scale[i]);
    }
    for (std::size_t c = 0; c < iterated.size(); ++c) {
      a.w[c] /= iterated[c];
      for (std::size_t r = 0; r < iterated.size(); ++r) a.cov[c * ld + r] *= iterated[r] * iterated[c];
    }
    units_in_force = nullptr;
  }

 private:
  double theta(std::size_t i, double x) const { return (x - units_.offset[i]) / units_.scale[i]; }

  optim::AlminiArrays arrays_;
  UnitsInForce units_;
  std::vector<double> bounds_;
};

// The difference quotients by update of a fit in other units: a step of
// theta(i) is a step of scale(i) times it in XALL(i).
class StepsInUnits final : public optim::CoordinateSteps {
 public:
  StepsInUnits(optim::CoordinateSteps& steps, const UnitsInForce& units)
      : steps_(steps), units_(units), sizes_(units.x.size()), x_(units.x.size()) {}

  std::span<double> sizes() override { return sizes_; }
  bool evaluate(std::span<const double> theta, std::size_t set) override {
    const std::span<double> sizes = steps_.sizes();
    if (sizes.size() != x_.size()) return false;
    in_data_units(units_, theta, x_);
    for (std::size_t i = 0; i < x_.size(); ++i) sizes[i] = units_.scale[i] * sizes_[i];
    return steps_.evaluate(x_, set);
  }
  std::span<const double> values(std::size_t set) const override { return steps_.values(set); }
  void settle(std::size_t i, std::size_t set) override { steps_.settle(i, set); }

 private:
  optim::CoordinateSteps& steps_;
  const UnitsInForce& units_;
  std::vector<double> sizes_, x_;
};

// The exact derivatives of a fit in other units: dFX/dtheta(i) is scale(i)
// times dFX/dXALL(i), and so for the constraints.
class DerivativesInUnits final : public optim::ModelDerivatives {
 public:
  DerivativesInUnits(optim::ModelDerivatives& derivatives, const UnitsInForce& units)
      : derivatives_(derivatives),
        units_(units),
        x_(units.x.size()),
        gradient_(units.x.size()),
        jacobian_(derivatives.jacobian().size()) {}

  double evaluate(std::span<const double> theta, std::span<double> cc) override {
    in_data_units(units_, theta, x_);
    const double fx = derivatives_.evaluate(x_, cc);
    const std::span<const double> g = derivatives_.gradient(), jacobian = derivatives_.jacobian();
    const std::size_t nc = cc.size();
    for (std::size_t i = 0; i < x_.size(); ++i) {
      gradient_[i] = units_.scale[i] * g[i];
      for (std::size_t r = 0; r < nc; ++r)
        jacobian_[r + nc * i] = units_.scale[i] * jacobian[r + nc * i];
    }
    return fx;
  }
  std::span<const double> gradient() const override { return gradient_; }
  std::span<const double> jacobian() const override { return jacobian_; }

 private:
  optim::ModelDerivatives& derivatives_;
  const UnitsInForce& units_;
  std::vector<double> x_, gradient_, jacobian_;
};

}  // namespace

void almize(ModelFitOptions& options, const ModelFitArrays& arrays, ModelFitResult& result) {
  const optim::ModelFunction model =
      options.polished ? guarded_model_function(options.ifun) : model_function(options.ifun);
  // Model 3A's difference quotients by update (its full evaluations where
  // the steps give no values).
  Model3aSteps steps(options.polished);
  // A polished fit takes the model's gradient exact: it costs about three
  // evaluations, the difference quotients one per parameter (model 3A's by
  // update somewhat less, the quotients standing where the gradient has no
  // value).
  std::optional<PathModelDerivatives> derivatives;
  if (const ModelGradient gradient = model_gradient(options.ifun);
      options.polished && gradient != nullptr)
    derivatives.emplace(gradient, arrays.optimizer.xall.size(), arrays.optimizer.cc.size(), true);
  almize(options, arrays, result, model, options.ifun == kModel3a ? &steps : nullptr,
         derivatives ? &*derivatives : nullptr);
}

void almize(ModelFitOptions& options,
            const ModelFitArrays& arrays,
            ModelFitResult& result,
            optim::ModelFunction model,
            optim::CoordinateSteps* steps,
            optim::ModelDerivatives* derivatives) {
  check_arrays(arrays);
  const optim::AlminiArrays& a = arrays.optimizer;
  std::ranges::fill(a.ics, 1);
  // An equated parameter starts from its leader's value.
  optim::apply_equalities(a.xall, a.itp);
  std::ranges::copy(a.itp, arrays.itp_before_fit.begin());
  const auto iterated = static_cast<std::int32_t>(std::ranges::count(a.itp, 1));
  bring_inside_bounds(options, arrays);
  if (options.polished) {
    const ShrinkResult shrink =
        shrink_start(model, {options.ifun, a.xall, a.itp, a.bnd, a.maxpar, options.h, a.cc});
    for (const std::string& line : shrink_report(shrink, options.ifun))
      io::write(options.terse_unit, "(A)", line);
    if (shrink.outcome == StartShrink::impossible) {
      result.fitted = false;
      return;
    }
  }

  optim::AlminiOptions o = optimizer_options(options, iterated);
  optim::AlminiResult r;
  FitInUnits units(arrays, model);
  if (units.active()) {
    std::optional<StepsInUnits> steps_in_units;
    std::optional<DerivativesInUnits> derivatives_in_units;
    if (steps != nullptr) steps_in_units.emplace(*steps, units.units());
    if (derivatives != nullptr) derivatives_in_units.emplace(*derivatives, units.units());
    optim::almini(o, units.arrays(), r, &model_in_units, steps_in_units ? &*steps_in_units : nullptr,
                  derivatives_in_units ? &*derivatives_in_units : nullptr);
  } else {
    optim::almini(o, a, r, model, steps, derivatives);
  }
  units.to_data_units();
  options.ihess = o.ihess;
  options.ivar = o.ivar;
  options.iqob = o.iqob;
  result.fx = r.fx;
  result.ptg = r.ptg;
  result.fc = r.fc;
  result.nit = r.nit;
  result.nfe = r.nfe;
  result.idg = r.idg;
  result.nk = r.nk;
  result.ibnd = o.ibnd;

  const int iut = options.terse_unit;
  io::write(iut, "(/,/,' ',59('='),' FINAL OUTPUT ',58('='),/,/)");
  for (std::size_t i = 0; i < a.itp.size(); ++i)
    if (a.itp[i] != arrays.itp_before_fit[i])
      io::write(iut, "(' PARAMETER ',A,' SET TO A BOUND')", arrays.names[i]);
  result.nx = take_u_scores(arrays);

  if (r.idg < 0 || r.idg > optim::code(optim::Termination::constraint_tolerance))
    stop_with("UNRECOGNIZED IDG");
  result.message = optim::termination_message(r.idg);
}

}  // namespace loomkin::fit

extern "C" void almize_(double* fx,
                        const int32_t* nall,
                        const loomkin_char* pnames,
                        double* xall,
                        int32_t* itp,
                        int32_t* itpsav,
                        double* se,
                        double* u,
                        const double* bnd,
                        int32_t* ibnd,
                        int32_t* ihess,
                        int32_t* ivar,
                        const int32_t* ihx,
                        int32_t* iqob,
                        const int32_t* iverb,
                        const int32_t* iut,
                        const int32_t* iup,
                        const double* h,
                        const double* tol,
                        const double* trupb,
                        int32_t* nit,
                        int32_t* nfe,
                        double* ptg,
                        int32_t* idg,
                        double* cov,
                        const int32_t* maxpar,
                        const int32_t* maxitp,
                        double* w,
                        const int32_t* inlc,
                        const int32_t* nc,
                        double* fc,
                        int32_t* nk,
                        double* cc,
                        int32_t* ics,
                        double* wc,
                        int32_t* nx,
                        loomkin_char* msg,
                        const int32_t* ifun) {
  using namespace loomkin;
  host::exported([&] {
    const std::size_t n = static_cast<std::size_t>(std::max(*nall, 0));
    const std::vector<std::string_view> names = input::exported_names(pnames, n);
    fit::ModelFitOptions o;
    o.h = *h;
    o.tol = *tol;
    o.trupb = *trupb;
    o.inlc = *inlc;
    o.ivar = *ivar;
    o.ihess = *ihess;
    o.ihx = *ihx;
    o.iqob = *iqob;
    o.iverb = *iverb;
    o.terse_unit = *iut;
    o.prolix_unit = *iup;
    o.ifun = *ifun;
    fit::ModelFitArrays a;
    a.names = names;
    a.optimizer = optim::exported_arrays(*nall, xall, itp, se, bnd, *maxpar, true, cov, w, *maxitp,
                                         cc, ics, wc, *nc);
    a.itp_before_fit = {itpsav, n};
    a.u = {u, n};
    fit::ModelFitResult r;
    io::timer();  // starts the lap the report reads as the time of the fit
    fit::almize(o, a, r);
    *ihess = o.ihess;
    *ivar = o.ivar;
    *iqob = o.iqob;
    *fx = r.fx;
    *ibnd = r.ibnd;
    *nit = r.nit;
    *nfe = r.nfe;
    *ptg = r.ptg;
    *idg = r.idg;
    *fc = r.fc;
    *nk = r.nk;
    *nx = r.nx;
    std::ranges::copy(r.message, msg);
  });
}
