/*
 * Produces uniform random numbers in exact integer arithmetic, from one process-wide state or from
 * the state a UniformStream holds. Both draw through the same step, so equal states give equal
 * sequences. The shared state moves only with ranu or with a non-zero seed given to rndmiz.
 */
#include "transform/random_numbers.h"

#include <bit>
#include <cmath>

#include "host/boundary.h"
#include "host/console.h"
#include "host/cpu_clock.h"
#include "host/stop.h"
#include "loomkin/transform.h"

namespace loomkin::transform {
namespace {

std::int64_t state = kInitialRandomState;

// The nearest integer of a finite seed, reduced into 1 .. modulus - 1.
std::int64_t state_of_seed(double seed) {
  const double period = static_cast<double>(kRandomModulus - 1);
  // fmod keeps the sign of its first argument, hence the correction below: seed 0.4 rounds to 0,
  // gives -1, then 2147483645, and 2147483646 is returned.
  double r = std::fmod(std::round(seed) - 1.0, period);
  if (r < 0) r += period;
  return static_cast<std::int64_t>(r) + 1;
}

double step(std::int64_t& s) {
  // The product stays below 2^46, so 64 bits hold it exactly.
  s = s * kRandomMultiplier % kRandomModulus;
  return static_cast<double>(s) / static_cast<double>(kRandomModulus);
}

}  // namespace

double ranu() { return step(state); }

double UniformStream::next() { return step(state_); }

void rndmiz(double& seed) {
  if (!std::isfinite(seed)) {
    host::message("RNDMIZ: SEED IS NOT A FINITE NUMBER");
    host::stop();
  }
  if (seed != 0.0) {
    state = state_of_seed(seed);
    return;
  }
  const float user_seconds = host::read_cpu_clock().user;
  seed =
      static_cast<double>(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(user_seconds)) + 1);
}

std::int64_t random_state() { return state; }

}  // namespace loomkin::transform

using namespace loomkin;

extern "C" {

double ranu_(void) { return transform::ranu(); }

void rndmiz_(double* seed) {
  host::exported([&] { transform::rndmiz(*seed); });
}

}  // extern "C"
