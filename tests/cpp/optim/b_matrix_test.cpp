// inib: identity, finite-difference Hessian, supplied matrix, failures.
#include "optim/b_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "host/stop.h"
#include "io/record_io.h"
#include "optim/optim_test_frame.h"
#include "support/test_support.h"

namespace loomkin::optim {
namespace {

// f = 3 x1^2 + 2 x1 x2 + 2 x2^2: Hessian [6 2; 2 4] = L D L' with
// D = (6, 4 - 2/3), L21 = 1/3.
void quadratic(double& fx, std::span<const double> x, std::span<double>) {
  fx = 3.0 * x[0] * x[0] + 2.0 * x[0] * x[1] + 2.0 * x[1] * x[1];
}

class InibTest : public ::testing::Test {
 protected:
  // Unit 31 is attached to a scratch file and named as the trace unit with verbosity 1, so what
  // inib reports can be read back as text.
  void SetUp() override {
    dir = loomkin::test::scratch_dir();
    io::open(31, (dir / "trace.txt").string(), io::OpenStatus::unknown);
    frame.eval.iout = 31;
    frame.eval.iverb = 1;
  }
  // Closes the unit before reading, so that the file holds what was written. Call it after the
  // last inib of a test, since the trace unit is no longer open afterwards.
  std::string trace() {
    io::close(31);
    return loomkin::test::read_file(dir / "trace.txt");
  }
  std::filesystem::path dir;
  test::Frame frame{2, quadratic};
  // Stored by columns while N is 2: (1,1) is cov[0], (2,1) is cov[1], (1,2) is cov[3] and (2,2) is
  // cov[4]. A leading dimension other than N exposes code that strides by N.
  std::array<double, 9> cov{};  // leading dimension 3
  std::array<double, 2> x{0.5, -0.25};
};

TEST_F(InibTest, IdentityWritesNoMessage) {
  // With a start value of 7, the ones and the zero checked below must have been written by inib.
  cov.fill(7.0);
  inib(frame.eval, 0.0, x, 0, 1e-6, 0, MatrixView(cov.data(), 3), 3);
  EXPECT_EQ(cov[0], 1.0);
  EXPECT_EQ(cov[1], 0.0);
  EXPECT_EQ(cov[4], 1.0);
  EXPECT_EQ(trace(), "");
}

TEST_F(InibTest, FiniteDifferenceHessianIsFactorized) {
  // The differences need the value at the unshifted point: 0.75 - 0.25 + 0.125 = 0.625.
  const double f0 = frame.eval.evaluate(x);
  inib(frame.eval, f0, x, 1, 1e-4, 0, MatrixView(cov.data(), 3), 3);
  EXPECT_NEAR(cov[0], 6.0, 1e-5);
  EXPECT_NEAR(cov[1], 1.0 / 3.0, 1e-5);
  EXPECT_NEAR(cov[4], 4.0 - 2.0 / 3.0, 1e-5);
  EXPECT_NE(trace().find("FACTORIZATION OF B-MATRIX HAS SUCCEEDED"), std::string::npos);
}

TEST_F(InibTest, SuppliedMatrixIsReadFromTheLowerTriangle) {
  MatrixView m(cov.data(), 3);
  // The -50 contradicts the symmetric partner 2, so reading the upper triangle would change the
  // factors. From the lower one, L21 = 2/6 and the second pivot is 4 - 2*2/6.
  m(1, 1) = 6.0, m(2, 1) = 2.0, m(2, 2) = 4.0, m(1, 2) = -50.0;
  inib(frame.eval, 0.0, x, 2, 1e-6, 0, m, 3);
  EXPECT_DOUBLE_EQ(m(1, 1), 6.0);
  EXPECT_DOUBLE_EQ(m(2, 1), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(m(2, 2), 4.0 - 2.0 / 3.0);
  // A supplied matrix is factorized without calling the model.
  EXPECT_EQ(frame.nfe, 0);
}

TEST_F(InibTest, PivotThatIsNotPositiveFallsBackToTheIdentity) {
  MatrixView m(cov.data(), 3);
  // With corner 1 the second pivot is 1 - 2*2 = -3. With NaN it is NaN, for which a comparison
  // such as pivot <= 0 is false, so that case needs its own check.
  for (double corner : {1.0, std::numeric_limits<double>::quiet_NaN()}) {
    m(1, 1) = 1.0, m(2, 1) = 2.0, m(2, 2) = corner;  // indefinite, or a NaN pivot
    inib(frame.eval, 0.0, x, 2, 1e-6, 0, m, 3);
    EXPECT_EQ(m(1, 1), 1.0);
    EXPECT_EQ(m(2, 1), 0.0);
    EXPECT_EQ(m(2, 2), 1.0);
  }
  const std::string text = trace();
  // The first and last positions differ only if the message occurs at least twice, here over the
  // two corners. Without any message both are npos and the check fails.
  EXPECT_NE(text.find("FACTORIZATION OF B-MATRIX HAS FAILED"),
            text.rfind("FACTORIZATION OF B-MATRIX HAS FAILED"));
}

TEST_F(InibTest, StopsOnASmallMatrixOrAnInvalidOption) {
  EXPECT_THROW(
      {
        try {
          inib(frame.eval, 0.0, x, 0, 1e-6, 0, MatrixView(cov.data(), 1), 1);
        } catch (const host::Stop& s) {
          EXPECT_STREQ(s.what(), "ALMINI (INIB): ARRAY DIMENSION \"MAXITP\" INADEQUATE");
          // Thrown on so that EXPECT_THROW still sees the Stop after its text was compared.
          throw;
        }
      },
      host::Stop);
  EXPECT_THROW(
      {
        try {
          inib(frame.eval, 0.0, x, 3, 1e-6, 0, MatrixView(cov.data(), 3), 3);
        } catch (const host::Stop& s) {
          EXPECT_STREQ(s.what(), "ALMINI (INIB): INVALID VALUE FOR IHESS");
          throw;
        }
      },
      host::Stop);
}

}  // namespace
}  // namespace loomkin::optim
