/*
 * Keeps one process-wide tally that the count functions add to and CountedHessian reads at both
 * ends of its life.
 */
#include "host/work_tally.h"

namespace loomkin::host {
namespace {

WorkCounts counts;
int open_hessians = 0;  // a matrix inside another is counted once, by the outer

}  // namespace

const WorkCounts& work_counts() { return counts; }

void clear_work_counts() { counts = WorkCounts{}; }

void count_full_evaluation() { ++counts.full_evaluations; }

void count_gradient_evaluation() { ++counts.gradient_evaluations; }

void count_stepped_points(std::int64_t points) { counts.stepped_points += points; }

CountedHessian::CountedHessian() : work_before_(counts.work()) {
  if (open_hessians++ == 0) ++counts.hessians;
}

CountedHessian::~CountedHessian() {
  // If work() was 10 when the outermost object was built and is 25 now, 15 is added.
  if (--open_hessians == 0) counts.hessian_work += counts.work() - work_before_;
}

}  // namespace loomkin::host
