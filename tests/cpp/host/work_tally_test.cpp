#include "host/work_tally.h"

#include <gtest/gtest.h>

namespace loomkin::host {
namespace {

// A matrix inside another (a covariance built on a Hessian routine) is one
// matrix; its work is counted once, by the outer one, and work outside any
// matrix is not part of it.
TEST(WorkTally, NestedMatricesCountOnceWithTheWorkInsideThem) {
  clear_work_counts();
  count_full_evaluation();
  {
    const CountedHessian outer;
    count_full_evaluation();
    {
      const CountedHessian inner;
      count_gradient_evaluation();
      count_stepped_points(3);
    }
    count_full_evaluation();
  }
  count_gradient_evaluation();
  const WorkCounts& counts = work_counts();
  EXPECT_EQ(counts.full_evaluations, 3);
  EXPECT_EQ(counts.gradient_evaluations, 2);
  EXPECT_EQ(counts.stepped_points, 3);
  EXPECT_EQ(counts.hessians, 1);
  EXPECT_EQ(counts.hessian_work, 6);
  clear_work_counts();
  EXPECT_EQ(work_counts().work(), 0);
  EXPECT_EQ(work_counts().hessians, 0);
}

}  // namespace
}  // namespace loomkin::host
