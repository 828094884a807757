// After a run the model areas describe the point the report gives: cordat_
// holds the model's correlations (the parents' diagonal 1 after a model 3B
// report), posdef_ the families not positive definite and (model 3B) parms_
// the path parameters at the last analysis' estimates, as an evaluation of
// its own at those estimates finds them, whatever the polish, the starts or
// the verdict evaluated after the optimizer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "driver/profile_analysis.h"
#include "loomkin/models.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "models/path_model_3b.h"
#include "models/shared_likelihood.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

struct AreasCase {
  const char* what;
  driver::Program program;
  const char* job;
  const char* data;
  bool polish;
  int starts;
  const char* profile = "";  // the parameters of profile intervals
  bool verbose = false;      // IVERB=3 on the IT cards
};

TEST(ModelAreasAfterFit, HoldTheReportedPointsValues) {
  const AreasCase cases[] = {
      {"3A, polished", driver::Program::loom3a, LOOMKIN_EXAMPLES "/nuclear.job",
       LOOMKIN_EXAMPLES "/nuclear.dat", true, 0},
      {"3A, not polished", driver::Program::loom3a, LOOMKIN_EXAMPLES "/nuclear.job",
       LOOMKIN_EXAMPLES "/nuclear.dat", false, 0},
      {"3A, three starts", driver::Program::loom3a, LOOMKIN_TEST_DATA "/fit3a/small.job",
       LOOMKIN_TEST_DATA "/fit3a/small.dat", true, 3},
      {"3B, polished", driver::Program::loom3b, LOOMKIN_TEST_DATA "/fit3b/small.job",
       LOOMKIN_TEST_DATA "/fit3b/small.dat", true, 0},
      {"3B, not polished", driver::Program::loom3b, LOOMKIN_TEST_DATA "/fit3b/small.job",
       LOOMKIN_TEST_DATA "/fit3b/small.dat", false, 0},
      {"3B, three starts", driver::Program::loom3b, LOOMKIN_TEST_DATA "/fit3b/small.job",
       LOOMKIN_TEST_DATA "/fit3b/small.dat", true, 3},
      {"3B, the report's closing evaluation (IVERB=3)", driver::Program::loom3b,
       LOOMKIN_TEST_DATA "/fit3b/small.job", LOOMKIN_TEST_DATA "/fit3b/small.dat", true, 0, "",
       true},
      {"3A, the report's closing evaluation (IVERB=3)", driver::Program::loom3a,
       LOOMKIN_TEST_DATA "/fit3a/small.job", LOOMKIN_TEST_DATA "/fit3a/small.dat", true, 0, "",
       true},
      {"3A, profile intervals after the fit", driver::Program::loom3a,
       LOOMKIN_TEST_DATA "/fit3a/small.job", LOOMKIN_TEST_DATA "/fit3a/small.dat", true, 0,
       "R13"},
      {"3B, profile intervals after the fit", driver::Program::loom3b,
       LOOMKIN_TEST_DATA "/fit3b/small.job", LOOMKIN_TEST_DATA "/fit3b/small.dat", true, 0, "B"},
  };
  const std::filesystem::path dir = test::scratch_dir();
  for (const AreasCase& c : cases) {
    SCOPED_TRACE(c.what);
    driver::JobOptions options;
    options.polish = c.polish;
    options.starts = c.starts;
    if (*c.profile != '\0') options.profile.names = {c.profile};
    std::string job = c.job;
    if (c.verbose) {
      // "(IVERB=3)" after the closing parenthesis of every IT card.
      std::string text = test::read_file(c.job);
      for (std::size_t at = text.find("\nIT ("); at != std::string::npos;
           at = text.find("\nIT (", at + 1))
        text.insert(text.find(')', at) + 1, "(IVERB=3)");
      job = (dir / "verbose.job").string();
      std::ofstream(job) << text;
    }
    driver::RunRecord record;
    testing::internal::CaptureStdout();
    driver::run_job(c.program,
                    {job, c.data, (dir / "t.txt").string(), (dir / "p.txt").string()}, record,
                    input::FamilyCapacity::unlimited, options);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(record.analyses.empty());
    const driver::AnalysisRecord& last = record.analyses.back();
    ASSERT_TRUE(last.fit);
    std::vector<double> xall;
    for (const driver::ParameterRecord& p : last.parameters) {
      ASSERT_TRUE(p.estimate) << p.name;
      xall.push_back(*p.estimate);
    }
    const loomkin_cordat cordat = cordat_;
    const std::int32_t count = posdef_.count;
    const loomkin_parms parms = parms_;

    std::array<double, 36> r{};
    std::memcpy(r.data(), cordat.r, sizeof cordat.r);  // the cells a model leaves
    models::FamilyLikelihood fresh(5000);
    loomkin_parms own{};
    std::array<double, models::kConstraints3b> cc{};
    const models::FamilyFit fit =
        c.program == driver::Program::loom3a
            ? models::likelihood_3a(xall, r, models::family_area_data(), {}, fresh)
            : models::likelihood_3b(xall, r, cc, own, models::family_area_data(), {}, fresh);
    // The model 3B report sets the parents' diagonal to 1.
    if (c.program == driver::Program::loom3b)
      for (int v = 0; v < 4; ++v) r[7 * v] = 1.0;
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k], (&cordat.r[0][0])[k]) << k;
    EXPECT_EQ(count, fit.not_positive_definite);
    if (c.program == driver::Program::loom3b) {
      EXPECT_EQ(std::memcmp(&own, &parms, sizeof own), 0);
    }
  }
}

}  // namespace
}  // namespace loomkin
