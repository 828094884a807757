/*
 * Checks the model 3B report writers by sending their output to a scratch file and comparing the
 * lines read back with expected text. The parameter blocks and the correlation triangle are tested
 * alone on made-up arrays whose values reveal their position, so a misplaced column shows. The
 * full report is written twice, through output3b and through the exported output3b_, and the two
 * must agree once the run stamps are masked. Some writers also change the arrays they are given,
 * and the tests check those changes after the call.
 */
#include "report/report_3b.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "fit/model_fit.h"
#include "input/parameter_tables.h"
#include "io/record_io.h"
#include "loomkin/models.h"
#include "models/matrix_view.h"
#include "support/run_stamps.h"
#include "support/test_support.h"

namespace loomkin::report {
namespace {

using namespace loomkin::models;

// Opens a unit, hands its number to the callback, and closes it before reading so that the whole
// output is in the file. The callback must leave the unit open.
std::vector<std::string> written(const std::function<void(int)>& write) {
  const auto path = test::scratch_dir() / "report.out";
  constexpr int kUnit = 44;
  io::open(kUnit, path.string(), io::OpenStatus::unknown);
  write(kUnit);
  io::close(kUnit);
  return test::read_lines(path);
}

TEST(Report3b, ParameterBlocksListEveryParameterAndMarkThoseSetAtABound) {
  const input::ModelParameters& table = input::model3b_parameters();
  std::array<double, 26> xall{}, u{}, se{};
  std::array<std::int32_t, 26> itp{}, itpsav{};
  for (std::size_t i = 0; i < 26; ++i) {
    // Values run from 0.01 to 0.26 by position, so an estimate under the wrong name is visible:
    // FF, the eighth parameter, must show 0.08000.
    xall[i] = 0.01 * static_cast<double>(i + 1);
    u[i] = -0.5;
    se[i] = 0.125;
  }
  itpsav[1] = 1;           // C set to its bound: indicator 1 before the fit, 0 now
  itpsav[9] = itp[9] = 1;  // B still estimated
  // The code counts from 1, so -8 points to position 7. FM is neither marked nor given FF's value;
  // it prints its own 0.09000.
  itp[8] = -8;             // FM equal to FF
  itpsav[25] = 1;          // VIC set to its bound
  const auto lines = written(
      [&](int unit) { write_parameter_blocks_3b(unit, table.names, xall, u, se, itp, itpsav); });
  const std::string nine_se = "  0.12500", nine_u = " -0.50000";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
  };
  // The 26 parameters are split into blocks of 7, 7 and 12. The AT BOUND line is written only for
  // a block that needs it, so the middle block has none: B is 1 both before and after.
  const std::vector<std::string> expected = {
      "",
      " PARAMETER:    H        C        Y        Z        M        U        P  ",
      " ESTIMATES:  0.01000  0.02000  0.03000  0.04000  0.05000  0.06000  0.07000",
      " U-SCORES :" + repeat(nine_u, 7),
      " S.E.     :" + repeat(nine_se, 7),
      " (AT BOUND)             C",
      "",
      " PARAMETER:    FF       FM       B        I        V        J        W  ",
      " ESTIMATES:  0.08000  0.09000  0.10000  0.11000  0.12000  0.13000  0.14000",
      " U-SCORES :" + repeat(nine_u, 7),
      " S.E.     :" + repeat(nine_se, 7),
      "",
      " PARAMETER:    UPF      UIF      UPM      UIM      UPC      UIC      VPF      VIF      VPM  "
      "    VIM      VPC      VIC",  // a record-closing 2X writes nothing
      " ESTIMATES:  0.15000  0.16000  0.17000  0.18000  0.19000  0.20000  0.21000  0.22000  0.23000"
      "  0.24000  0.25000  0.26000",
      " U-SCORES :" + repeat(nine_u, 12),
      " S.E.     :" + repeat(nine_se, 12),
      " (AT BOUND)" + std::string(11 * 9 + 4, ' ') + "VIC",  // under its name, the 12th column
  };
  EXPECT_EQ(lines, expected);
}

TEST(Report3b, AStandardErrorThatIsNotEstimableIsMarkedInItsColumn) {
  const input::ModelParameters& table = input::model3b_parameters();
  std::array<double, 26> xall{}, u{}, se{};
  std::array<std::int32_t, 26> itp{};
  // The same array is passed as the codes before and after the fit, so no AT BOUND line appears.
  // Each block then takes five lines, which puts the S.E. lines at 4, 9 and 14.
  itp.fill(1);
  se.fill(0.125);
  std::array<char, 26> not_estimable{};
  not_estimable[9] = 1;   // B
  not_estimable[25] = 1;  // VIC, the last column
  const auto lines = written([&](int unit) {
    write_parameter_blocks_3b(unit, table.names, xall, u, se, itp, itp, not_estimable);
  });
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[4], " S.E.     :  0.12500  0.12500  0.12500  0.12500  0.12500  0.12500  0.12500");
  EXPECT_EQ(lines[9], " S.E.     :  0.12500  0.12500 NOT EST.  0.12500  0.12500  0.12500  0.12500");
  // The 99 blanks are replaced as a whole by eleven 9-column fields. The mark is 9 columns wide as
  // well and keeps VIC in the twelfth column.
  EXPECT_EQ(lines[14], " S.E.     :" + std::string(11 * 9, ' ').replace(0, 99, [] {
    std::string s;
    for (int k = 0; k < 11; ++k) s += "  0.12500";
    return s;
  }()) + " NOT EST.");
}

TEST(Report3b, ExpectedCorrelationsShowTheUpperTriangleWithTheParentsDiagonalAtOne) {
  std::array<double, 36> cordat{};
  // Column-major fill in which the digits tell the subscripts: row 1, column 2 holds 0.12 and row
  // 2, column 1 holds 0.21. The expected IF line shows 0.12000, so the upper triangle is printed,
  // with the column subscript choosing the line.
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i)
      cordat[static_cast<std::size_t>(6 * j + i)] = 0.1 * (i + 1) + 0.01 * (j + 1);
  const auto lines = written([&](int unit) { write_expected_correlations(unit, cordat); });
  // The writer sets the first four diagonal elements to 1 in the caller's array, not just on
  // paper; the first was 0.11 before. The two child elements keep 0.55 and 0.66. The sibling line
  // takes 0.65 from row 6, column 5, below the diagonal.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(cordat[static_cast<std::size_t>(7 * v)], 1.0);
  const std::string left(18, ' ');
  const std::vector<std::string> expected = {
      "",
      "",
      left + std::string(19, ' ') + "CORRELATION ESTIMATES",
      "",
      left + "        PF        IF        PM        IM        PC        IC ",
      "",
      left + "PF   1.00000",
      "",
      left + "IF   0.12000   1.00000",
      "",
      left + "PM   0.13000   0.23000   1.00000",
      "",
      left + "IM   0.14000   0.24000   0.34000   1.00000",
      "",
      left + "PC   0.15000   0.25000   0.35000   0.45000   0.55000",
      "",
      left + "IC   0.16000   0.26000   0.36000   0.46000   0.56000   0.66000",
      "",
      "",
      left + "     SIBLING PHENOTYPE -VS- SELF-INDEX CORRELATION =   0.65000",
  };
  EXPECT_EQ(lines, expected);
}

// A fitted analysis of paths H, C and FF with the means and variances
// iterated, covariance matrix diagonal.
struct Fitted {
  // Holds string views, so the characters stay in the parameter table while the vector itself
  // belongs to the struct.
  std::vector<std::string_view> names{input::model3b_parameters().names.begin(),
                                      input::model3b_parameters().names.end()};
  std::array<double, 26> xall{0.5, 0.3, 1, 1,  0, 0,  0.1, 0.2, 0.2, 0.4, 0.3, 1, 0,
                              1,   10,  5, 10, 5, 10, 5,   4,   1,   4,   1,   4, 1};
  std::array<std::int32_t, 26> itp{1, 1, 0, 0, 0, 0, 0, 1, -8, 0, 0, 0, 0,
                                   0, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1};
  std::array<double, 26> se{}, u{};
  std::array<double, 26 * 26> cov{};
  std::array<double, 10> cc{0.4, 0.4, 0.8, 0.8, 0.9, 0.9, 0.95, 0.9, 0.97, 0};
  Fitted() {
    // Fifteen parameters are iterated: H, C, FF and the twelve means and variances. With a leading
    // dimension of 26, a step of 27 walks down the diagonal of their packed block.
    for (int k = 0; k < 15; ++k) cov[static_cast<std::size_t>(27 * k)] = 0.0004;
  }
  // itp serves as both the current and the saved codes, so nothing is reported at a bound. The
  // view gives access to the members, and a report can change cc through it.
  FittedAnalysis analysis() { return {names, xall, itp, itp, se, u, cov, 26, 1, cc}; }
};

TEST(Report3b, ExportedRoutineWritesTheSameReport) {
  // Two equal copies are needed because a report alters cc; running the second on the same struct
  // would start it from changed values.
  Fitted a, b;
  fit::ModelFitResult result;
  result.fx = 1234.5;
  result.ptg = -1e-5;
  result.nk = 1;
  result.nit = 12;
  result.nfe = 345;
  result.idg = 4;
  result.message = "SPECIFIED TOLERANCE ON NORMALIZED GRADIENT WAS MET";
  const auto direct = written([&](int unit) { output3b(unit, a.analysis(), result, 0, 1e-4); });
  const std::string names = [&] {
    std::string all;
    for (std::string_view name : b.names) all += name;
    return all;
  }();
  // The exported routine receives a bare pointer with no length, so the text is padded with blanks
  // to 62 characters; here 50 characters get 12 blanks. A message longer than 62 would make the
  // count wrap around.
  const std::string msg =
      std::string(result.message) + std::string(62 - result.message.size(), ' ');
  const auto exported = written([&](int unit) {
    const std::int32_t nall = 26, ldc = 26, nc = 10, ivar = 1, iverb = 0;
    const double dh = 1e-4;
    // A local copy, so that the exported call cannot alter result.fx through this pointer.
    double fx = result.fx;
    output3b_(&nall, names.data(), b.xall.data(), b.itp.data(), b.se.data(), b.u.data(),
              b.cov.data(), &ldc, &nc, b.cc.data(), &ivar, &iverb, &unit, &dh, &result.nit,
              &result.nfe, &result.ptg, &result.idg, &fx, &result.fc, &result.nk, msg.data(),
              b.itp.data());
  });
  // Equal lengths are required first, because the loop indexes both reports with one counter.
  ASSERT_EQ(direct.size(), exported.size());
  const std::vector<std::string> direct_masked = test::mask_run_stamps(direct);
  const std::vector<std::string> exported_masked = test::mask_run_stamps(exported);
  for (std::size_t k = 0; k < direct.size(); ++k)
    EXPECT_EQ(direct_masked[k], exported_masked[k]) << "line " << k + 1;
  EXPECT_EQ(a.cc, b.cc);
  // cc[0] went in as 0.4, so this shows that the values were really converted and not merely left
  // equal in both copies.
  EXPECT_EQ(a.cc[0], 0.6);  // the quantities the constraints bound
}

}  // namespace
}  // namespace loomkin::report
