/*
 * Connects the model functions to the shared data areas: it presents the job's families and the
 * goodness-of-fit switch as likelihood input, and publishes each evaluation's results. One
 * likelihood work space and one step evaluator live here for the whole process, so a setting made
 * on either reaches all of its users.
 */
#include "models/shared_likelihood.h"

#include "host/boundary.h"
#include "host/console.h"
#include "host/interrupt.h"
#include "host/stop.h"
#include "input/family_assembly.h"
#include "loomkin/models.h"
#include "models/coordinate_steps.h"

namespace loomkin::models {

FamilyData family_area_data() {
  // The version pairs the area's write count with the count of exported calls, both read anew at
  // each call.
  const input::JobFamilies job = input::job_families();
  return {job.values, job.counts, job.families,
          DataVersion{true, input::family_area_writes(), host::exported_calls}};
}

GoodnessOfFit goodness_of_fit_switch() { return {gof_.on == 1, gof_.unit}; }

namespace {
std::int32_t latest_near_singular = 0;
}  // namespace

void publish(const FamilyFit& fit, double& fx) {
  // The end of an evaluation is a safe point: nothing is half-written, and an
  // interrupted run leaves the areas as the evaluation before left them.
  host::check_interrupt();
  // The interrupt check must stay ahead of these three writes, so that the counts and FX change
  // together or not at all.
  posdef_.count = fit.not_positive_definite;
  latest_near_singular = fit.near_singular;
  fx = fit.neg_log_likelihood;
}

std::int32_t near_singular_families() { return latest_near_singular; }

FamilyLikelihood& shared_family_likelihood() {
  static FamilyLikelihood work(input::kMaxFamilies);
  return work;
}

StepEvaluator& shared_step_evaluator() {
  static StepEvaluator steps;
  return steps;
}

void require_gradient_room(std::span<const double> gx, std::size_t n) {
  // A longer array is accepted; only a shorter one stops the run.
  if (gx.size() < n) {
    host::message("FUN: GRADIENT ARRAY SHORTER THAN THE PARAMETERS",
                  static_cast<std::int32_t>(gx.size()));
    host::stop();
  }
}

void require_jacobian_room(std::span<const double> cjac, std::size_t nc, std::size_t nall) {
  // Ten constraints and 26 parameters need 260 elements.
  if (cjac.size() < nc * nall) {
    host::message("FUN: CONSTRAINT JACOBIAN SHORTER THAN NC * NALL",
                  static_cast<std::int32_t>(cjac.size()));
    host::stop();
  }
}

}  // namespace loomkin::models

extern "C" void famsum_(const int32_t* isum) {
  loomkin::host::exported([&] {
    if (*isum != 0 && *isum != 1) {
      loomkin::host::message("FAMSUM: ISUM MUST BE 0 OR 1", *isum);
      loomkin::host::stop();
    }
    // Sets the mode on the very object that shared_family_likelihood() returns to its other
    // callers, so no separate flag is needed.
    loomkin::models::shared_family_likelihood().set_summation(
        *isum == 1 ? loomkin::models::FamilySummation::per_family
                   : loomkin::models::FamilySummation::groups);
  });
}
