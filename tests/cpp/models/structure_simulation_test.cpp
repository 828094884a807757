// Families drawn with given count vectors: every family written reads back
// with its own count vector, and the draws have the model's means and
// covariances.
#include "models/structure_simulation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "models/family_likelihood.h"
#include "models/likelihood_3a.h"

namespace loomkin::models {
namespace {

struct Member {
  int id = 0, position = 0;
  bool has_phenotype = false, has_index = false;
  double phenotype = 0.0, index = 0.0;
};

// The records as the FM card of kStructuredFm reads them.
std::vector<Member> read_members(const std::string& text) {
  std::vector<Member> members;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.size(), 52u) << line;
    Member m;
    m.id = std::stoi(line.substr(0, 8));
    m.position = std::stoi(line.substr(9, 1));
    const std::string ph = line.substr(11, 20), in_field = line.substr(32, 20);
    m.has_phenotype = ph.find_first_not_of(' ') != std::string::npos;
    m.has_index = in_field.find_first_not_of(' ') != std::string::npos;
    if (m.has_phenotype) m.phenotype = std::stod(ph);
    if (m.has_index) m.index = std::stod(in_field);
    members.push_back(m);
  }
  return members;
}

// Model 3A's default parameters with a mean in small units (printed to 13
// digits), as the normal model of the families.
struct Truth {
  Parameters3a p = [] {
    Parameters3a d = default_parameters_3a();
    d[0] = 1e-6;
    return d;
  }();
  std::array<double, 36> cordat = [this] {
    std::array<double, 36> c{};
    set_correlations_3a(p, c);
    return c;
  }();
  NormalModel model{std::span(p).subspan<0, 6>(), std::span(p).subspan<6, 6>(), cordat};

  std::vector<Member> simulated(const std::vector<std::int32_t>& counts, std::uint64_t seed) const {
    SimulationRandom random(seed);
    std::ostringstream out;
    simulate_with_structure(model, counts, random, out);
    return read_members(out.str());
  }
};

TEST(StructureSimulation, EachFamilyReadsBackWithItsOwnCountVector) {
  const std::vector<std::int32_t> counts = {1, 1, 1, 1, 2, 2,  //
                                            1, 0, 1, 1, 3, 1,  //
                                            0, 0, 1, 1, 1, 0,  //
                                            1, 1, 0, 0, 0, 0,  //
                                            1, 1, 1, 1, 4, 4};
  const Truth truth;
  const std::vector<Member> members = truth.simulated(counts, 3);
  std::vector<std::int32_t> read(counts.size(), 0);
  for (const Member& m : members) {
    ASSERT_GE(m.id, 1);
    ASSERT_LE(m.id, 5);
    // A member with a value has a phenotype: the reader drops a record without.
    EXPECT_TRUE(m.has_phenotype);
    const std::size_t f = static_cast<std::size_t>(m.id - 1) * 6;
    const std::size_t v = m.position == 1 ? 0 : m.position == 2 ? 2 : 4;
    read[f + v] += m.has_phenotype;
    read[f + v + 1] += m.has_index;
  }
  EXPECT_EQ(read, counts);
}

TEST(StructureSimulation, TheDrawsHaveTheModelsMeansAndCovariances) {
  constexpr int kFamilies = 20000;
  std::vector<std::int32_t> counts;
  for (int f = 0; f < kFamilies; ++f) counts.insert(counts.end(), {1, 1, 1, 1, 2, 2});
  const Truth truth;
  const Parameters3a& p = truth.p;
  const NormalModel& model = truth.model;
  const std::vector<Member> members = truth.simulated(counts, 11);
  ASSERT_EQ(members.size(), 4u * kFamilies);
  // The family vector PF IF PM IM PC1 PC2 IC1 IC2, in the likelihood's order.
  std::vector<std::array<double, 8>> x(kFamilies);
  std::vector<int> children(kFamilies, 0);
  for (const Member& m : members) {
    auto& v = x[static_cast<std::size_t>(m.id < 999 ? m.id - 1 : m.id - 2)];
    int& c = children[static_cast<std::size_t>(m.id < 999 ? m.id - 1 : m.id - 2)];
    if (m.position == 1) v[0] = m.phenotype, v[1] = m.index;
    if (m.position == 2) v[2] = m.phenotype, v[3] = m.index;
    if (m.position == 3)
      v[static_cast<std::size_t>(4 + c)] = m.phenotype,
                                     v[static_cast<std::size_t>(6 + c)] = m.index, ++c;
  }
  const CovarianceTable table = covariance_table(model);
  std::array<double, kMaxFamilyValues * kMaxFamilyValues> sigma{};
  fill_covariance(counts.data(), 8, table, Matrix{sigma.data(), kMaxFamilyValues});
  const std::array<int, 8> variable = {0, 1, 2, 3, 4, 4, 5, 5};
  for (int i = 0; i < 8; ++i) {
    double mean = 0.0;
    for (const auto& v : x) mean += v[static_cast<std::size_t>(i)] / kFamilies;
    const double sd =
        std::sqrt(p[6 + static_cast<std::size_t>(variable[static_cast<std::size_t>(i)])]);
    EXPECT_NEAR(mean, p[static_cast<std::size_t>(variable[static_cast<std::size_t>(i)])],
                4 * sd / std::sqrt(kFamilies))
        << i;
    for (int j = i; j < 8; ++j) {
      double c = 0.0, mi = 0.0, mj = 0.0;
      for (const auto& v : x)
        mi += v[static_cast<std::size_t>(i)] / kFamilies,
            mj += v[static_cast<std::size_t>(j)] / kFamilies;
      for (const auto& v : x)
        c += (v[static_cast<std::size_t>(i)] - mi) * (v[static_cast<std::size_t>(j)] - mj) /
             (kFamilies - 1);
      const double expected = sigma[static_cast<std::size_t>(j * kMaxFamilyValues + i)];
      const double sdj =
          std::sqrt(p[6 + static_cast<std::size_t>(variable[static_cast<std::size_t>(j)])]);
      // The standard error of a sample covariance is at most about
      // sd_i sd_j sqrt(2 / n).
      EXPECT_NEAR(c, expected, 5 * sd * sdj * std::sqrt(2.0 / kFamilies)) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace loomkin::models
