// Refits of a fitted analysis with one parameter held at a value: the
// polish's minimizer (exact gradients, the bounds, the model's constraints
// and the cards' equalities) over the other parameters the cards free, from
// the nearest point already refitted, on copies of the fit's arrays so that
// the fit itself stays as it ended. The profile-likelihood search calls it
// through its HeldRefit callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit/final_point_analysis.h"
#include "fit/model_fit.h"
#include "fit/profile_interval.h"

namespace loomkin::fit {

class HeldParameterRefit {
 public:
  // `fitted`: the arrays of the analysis as its fit and report left them
  // (XALL the estimates, ITPSAV the cards' indicators, SE the standard
  // errors); `parameter`: the XALL index (0-based) of a parameter the cards
  // iterate.
  HeldParameterRefit(const ModelFitOptions& options,
                     const ModelFitArrays& fitted,
                     std::size_t parameter);

  // -2 ln L re-optimised with the parameter (and every parameter equated to
  // it) at `value`; with `judged` the verdict on that point.
  HeldValue operator()(double value, bool judged);

  // XALL of the last refit.
  const std::vector<double>& point() const { return xall_; }

 private:
  struct Refitted {
    double value;
    std::vector<double> xall;
  };

  ModelFitArrays arrays();
  void start_near(double value);

  ModelFitOptions options_;
  const ModelFitArrays& fitted_;
  std::size_t parameter_;
  std::vector<double> xall_, se_, u_, cov_, w_, cc_, wc_;
  std::vector<std::int32_t> itp_, itp_cards_, ics_;
  std::vector<Refitted> refitted_;
};

// Why a judged point did not converge, in the words of the reports.
std::string not_converged_reason(const Verdict& verdict);

}  // namespace loomkin::fit
