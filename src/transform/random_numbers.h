// Uniform random numbers for RND: the minimal-standard multiplicative
// congruential generator, state' = 16807 * state mod (2^31 - 1), held as an
// exact integer (period 2^31 - 2). One state for the process; it carries over
// from record to record and from job to job.
#pragma once

#include <cstdint>

namespace loomkin::transform {

inline constexpr std::int64_t kRandomModulus = 2147483647;  // 2^31 - 1
inline constexpr std::int64_t kRandomMultiplier = 16807;
inline constexpr std::int64_t kInitialRandomState = 12346;

// ranu: advances the state and returns state / (2^31 - 1), inside (0, 1).
double ranu();

// rndmiz: a non-zero seed starts the sequence at its nearest integer, reduced
// into 1 .. 2^31 - 2; the seed itself is unchanged. A zero seed is replaced by
// one taken from the process CPU time (the bits of the user seconds of one
// lap of the CPU clock, plus 1) and the state is left alone. A seed that is
// not a finite number stops the run.
void rndmiz(double& seed);

// The current state, 1 .. 2^31 - 2.
std::int64_t random_state();

// The same generator on a state of its own: draws that follow from RND's
// state without moving it.
class UniformStream {
 public:
  explicit UniformStream(std::int64_t state) : state_(state) {}
  double next();  // as ranu

 private:
  std::int64_t state_;
};

}  // namespace loomkin::transform
