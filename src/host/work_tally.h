// The work of the fits, counted for the benchmarks and for tests that count
// work: evaluations of a model over all families, evaluations with the
// exact gradient, points whose value came from updating the groups' terms of
// a full evaluation (difference quotients), and the second-derivative
// matrices with what they cost. Counting is a few additions per evaluation;
// the counts run for the whole process until cleared.
#pragma once

#include <cstdint>

namespace loomkin::host {

struct WorkCounts {
  std::int64_t full_evaluations = 0;      // the model's value over all families
  std::int64_t gradient_evaluations = 0;  // value and exact gradient
  std::int64_t stepped_points = 0;        // values by update, one per moved point
  std::int64_t hessians = 0;              // second-derivative matrices
  // The evaluations, gradient evaluations and stepped points taken inside
  // those matrices (part of the three counts above).
  std::int64_t hessian_work = 0;

  // Every evaluation, of whatever kind.
  std::int64_t work() const { return full_evaluations + gradient_evaluations + stepped_points; }
};

// The counts so far (since the last clear).
const WorkCounts& work_counts();
void clear_work_counts();

void count_full_evaluation();
void count_gradient_evaluation();
void count_stepped_points(std::int64_t points);

// Counts one second-derivative matrix and the work done while it lives.
class CountedHessian {
 public:
  CountedHessian();
  ~CountedHessian();
  CountedHessian(const CountedHessian&) = delete;
  CountedHessian& operator=(const CountedHessian&) = delete;

 private:
  std::int64_t work_before_;
};

}  // namespace loomkin::host
