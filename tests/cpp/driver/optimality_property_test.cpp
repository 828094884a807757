// A property of every fit, checked apart from the verdict's own code: where
// the record says converged, the decrease of -2 ln L that the quadratic
// model of the end point predicts over its feasible cone (the bounds and the
// constraints it touches) is at most 0.01. The cone's minimum is found here
// by enumeration
// (every set of its touched constraints and bounds tried as equalities),
// from the exact gradient and central differences of it, on a table of fits
// with and without the polish. The fits are of jobs that fit in the family
// data area, through which the model functions are evaluated here (of a
// larger case, its first families). A parameter the record names as held at
// a bound is at that bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/entry_points.h"
#include "input/family_store.h"
#include "input/parameter_tables.h"
#include "models/likelihood_3a.h"
#include "models/likelihood_3b.h"
#include "support/test_support.h"

namespace loomkin {
namespace {

constexpr std::size_t kConstraints3b = 10;
constexpr double kOnConstraint = 1e-5;  // EPSCC: a constraint this close is touched

// The end point of one analysis in free coordinates: the parameters the
// cards estimate, each moving those equated to it.
struct EndPoint {
  std::vector<double> xall, lower, upper;
  std::vector<std::size_t> free;                // XALL indices
  std::vector<std::vector<std::size_t>> moves;  // per free parameter, its followers too
  bool model_3b = false;
  bool constraints = false;
};

EndPoint end_point(const driver::AnalysisRecord& a, bool model_3b) {
  const input::ModelParameters& m =
      model_3b ? input::model3b_parameters() : input::model3a_parameters();
  const auto n = static_cast<std::size_t>(m.count);
  EndPoint e;
  e.model_3b = model_3b;
  e.constraints = model_3b && a.options && a.options->inlc != 0;
  e.lower.assign(m.bounds.begin(), m.bounds.begin() + static_cast<std::ptrdiff_t>(n));
  e.upper.assign(m.bounds.begin() + static_cast<std::ptrdiff_t>(n), m.bounds.end());
  auto index = [&](const std::string& name) {
    for (std::size_t i = 0; i < n; ++i)
      if (std::string(m.names[i]).substr(0, name.size()) == name &&
          m.names[i].find_first_not_of(' ', name.size()) == std::string_view::npos)
        return i;
    ADD_FAILURE() << "no parameter " << name;
    return std::size_t{0};
  };
  for (const driver::WidenedBoundRecord& w : a.bounds_widened) {
    e.lower[index(w.parameter)] = w.lower;
    e.upper[index(w.parameter)] = w.upper;
  }
  for (const driver::ParameterRecord& p : a.parameters) e.xall.push_back(*p.estimate);
  for (std::size_t i = 0; i < n; ++i) {
    const auto s = a.parameters[i].status;
    if (s != driver::ParameterStatus::estimated && s != driver::ParameterStatus::at_bound) continue;
    e.free.push_back(i);
    e.moves.push_back({i});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a.parameters[i].status != driver::ParameterStatus::equated) continue;
    std::size_t root = i;
    for (std::size_t hops = 0; hops < n && a.parameters[root].status ==
                                               driver::ParameterStatus::equated; ++hops)
      root = index(a.parameters[root].equal_to);
    const auto k = std::ranges::find(e.free, root) - e.free.begin();
    if (static_cast<std::size_t>(k) < e.free.size()) e.moves[static_cast<std::size_t>(k)].push_back(i);
  }
  return e;
}

// FX, the gradient along the free parameters and the constraint rows there.
struct Derivatives {
  double fx = 0.0;
  std::vector<double> g, cc, a;  // a: kConstraints3b rows of n
};

Derivatives derivatives(const EndPoint& e, const std::vector<double>& x) {
  const std::size_t nall = x.size(), n = e.free.size();
  const std::size_t nc = e.model_3b ? kConstraints3b : 1;
  std::vector<double> gx(nall), cjac(nc * nall);
  Derivatives d;
  d.cc.resize(nc);
  if (e.model_3b)
    models::fun3b_gradient(d.fx, x, gx, d.cc, cjac);
  else
    models::fun3a_gradient(d.fx, x, gx, d.cc, cjac);
  d.g.assign(n, 0.0);
  d.a.assign(nc * n, 0.0);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i : e.moves[k]) {
      d.g[k] += gx[i];
      for (std::size_t r = 0; r < nc; ++r) d.a[r * n + k] += cjac[r + nc * i];
    }
  return d;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Solves the dense system m x = b (m: k x k, row-major) by Gaussian
// elimination with partial pivoting; false when a pivot is negligible.
bool solve(std::vector<double> m, std::vector<double>& b) {
  const std::size_t k = b.size();
  double largest = 0.0;
  for (const double x : m) largest = std::max(largest, std::abs(x));
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::abs(m[r * k + c]) > std::abs(m[pivot * k + c])) pivot = r;
    if (!(std::abs(m[pivot * k + c]) > 1e-12 * largest)) return false;
    for (std::size_t j = 0; j < k; ++j) std::swap(m[c * k + j], m[pivot * k + j]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < k; ++r) {
      const double f = m[r * k + c] / m[c * k + c];
      for (std::size_t j = c; j < k; ++j) m[r * k + j] -= f * m[c * k + j];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = k; c-- > 0;) {
    for (std::size_t j = c + 1; j < k; ++j) b[c] -= m[c * k + j] * b[j];
    b[c] /= m[c * k + c];
  }
  return true;
}

// Twice the minimum of g'u + u'Hu/2 over the feasible cone (u in units of
// max(|x|, 1)): every subset of the touched constraints and bounds is tried
// as equalities (KKT system), and the lowest solution feasible for the
// others is the cone's minimum. H is the central difference of the exact
// gradient, with a floor of 1e-9 of its largest diagonal element added so
// that a direction the data do not identify predicts only what its gradient
// can give.
double predicted_decrease(const EndPoint& e, double minus_2_ln_l) {
  const std::size_t n = e.free.size();
  std::vector<double> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k] = std::max(std::abs(e.xall[e.free[k]]), 1.0);
  const Derivatives at = derivatives(e, e.xall);
  // The end point as the record gives it, over the job's families (which
  // the family data area holds after a job that fits in it).
  EXPECT_NEAR(2.0 * at.fx, minus_2_ln_l, 1e-6 * std::abs(minus_2_ln_l));
  if (n == 0) return 0.0;
  std::vector<double> g(n), h(n * n);
  for (std::size_t k = 0; k < n; ++k) g[k] = at.g[k] * s[k];
  std::vector<std::size_t> touched;
  if (e.constraints)
    for (std::size_t r = 0; r < kConstraints3b; ++r)
      if (at.cc[r] <= kOnConstraint) touched.push_back(r);
  // The multipliers of the touched constraints, g = sum lambda_r a_r by
  // least squares (normal equations), none below 0: the Hessian is that of
  // the Lagrangian FX - sum lambda_r CC(r).
  std::vector<double> lambda(touched.size(), 0.0);
  if (!touched.empty()) {
    const std::size_t t = touched.size();
    std::vector<double> normal(t * t), rhs(t);
    for (std::size_t p = 0; p < t; ++p) {
      for (std::size_t q = 0; q < t; ++q) {
        double v = 0.0;
        for (std::size_t k = 0; k < n; ++k)
          v += at.a[touched[p] * n + k] * at.a[touched[q] * n + k] * s[k] * s[k];
        normal[p * t + q] = v;
      }
      double v = 0.0;
      for (std::size_t k = 0; k < n; ++k) v += at.a[touched[p] * n + k] * s[k] * g[k];
      rhs[p] = v;
    }
    if (solve(normal, rhs))
      for (std::size_t p = 0; p < t; ++p) lambda[p] = std::max(rhs[p], 0.0);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const double step = 1e-5 * s[k];
    std::vector<double> plus = e.xall, minus = e.xall;
    for (std::size_t i : e.moves[k]) {
      plus[i] += step;
      minus[i] -= step;
    }
    const Derivatives up = derivatives(e, plus), down = derivatives(e, minus);
    for (std::size_t j = 0; j < n; ++j) {
      double curvature = up.g[j] - down.g[j];
      for (std::size_t p = 0; p < touched.size(); ++p)
        curvature -= lambda[p] * (up.a[touched[p] * n + j] - down.a[touched[p] * n + j]);
      h[k * n + j] = curvature / (2.0 * step) * s[j] * s[k];
    }
  }
  double diagonal = 0.0;
  for (std::size_t k = 0; k < n; ++k) diagonal = std::max(diagonal, std::abs(h[k * n + k]));
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < k; ++j) h[k * n + j] = h[j * n + k] = 0.5 * (h[k * n + j] + h[j * n + k]);
  for (std::size_t k = 0; k < n; ++k) h[k * n + k] += 1e-9 * diagonal;

  // The rows r'u >= 0 of the cone: touched constraints, then bounds.
  std::vector<std::vector<double>> rows;
  for (const std::size_t r : touched) {
      std::vector<double> c(n);
      for (std::size_t k = 0; k < n; ++k) c[k] = at.a[r * n + k] * s[k];
      rows.push_back(std::move(c));
    }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = e.free[k];
    std::vector<double> unit(n, 0.0);
    if (e.xall[i] - e.lower[i] <= 1e-10 * s[k]) {
      unit[k] = 1.0;
      rows.push_back(unit);
    } else if (e.upper[i] - e.xall[i] <= 1e-10 * s[k]) {
      unit[k] = -1.0;
      rows.push_back(unit);
    }
  }
  EXPECT_LE(rows.size(), 16u);
  double best = 0.0;
  for (std::size_t subset = 0; subset < (std::size_t{1} << rows.size()); ++subset) {
    std::vector<std::size_t> equal;
    for (std::size_t r = 0; r < rows.size(); ++r)
      if ((subset >> r) & 1U) equal.push_back(r);
    const std::size_t k = n + equal.size();
    std::vector<double> m(k * k, 0.0), b(k, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t l = 0; l < n; ++l) m[j * k + l] = h[l * n + j];
      b[j] = -g[j];
    }
    for (std::size_t q = 0; q < equal.size(); ++q)
      for (std::size_t j = 0; j < n; ++j)
        m[(n + q) * k + j] = m[j * k + n + q] = rows[equal[q]][j];
    if (!solve(m, b)) continue;
    const std::vector<double> u(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    bool feasible = true;
    for (std::size_t r = 0; r < rows.size() && feasible; ++r)
      feasible = dot(rows[r], u) >= -1e-9 * std::sqrt(dot(rows[r], rows[r]) * dot(u, u));
    if (!feasible) continue;
    double q = dot(g, u);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t l = 0; l < n; ++l) q += 0.5 * u[j] * h[l * n + j] * u[l];
    best = std::min(best, q);
  }
  return -2.0 * best;
}

struct Fit {
  const char* program;  // "3a" or "3b"
  const char* job;
  const char* data;
  int starts;
  // The data's first so many families (their records, with ID up to it;
  // 0: all of them), for a job whose families do not fit the family data
  // area.
  int families = 0;
};

// The records of `data` whose ID (columns 1-6) is at most `families`, in a
// file of `dir`.
std::string first_families(const std::filesystem::path& dir, const char* data, int families) {
  std::ifstream in(data);
  std::string text, line;
  while (std::getline(in, line))
    if (std::stoi(line.substr(0, 6)) <= families) text += line + "\n";
  const std::filesystem::path out = dir / "first.dat";
  test::write_file(out, text);
  return out.string();
}

class Optimality : public ::testing::TestWithParam<std::tuple<Fit, bool>> {};

TEST_P(Optimality, AConvergedFitPredictsNoDecreaseOverItsFeasibleCone) {
  const auto [fit, polish] = GetParam();
  const bool model_3b = std::string(fit.program) == "3b";
  const auto dir = test::scratch_dir();
  driver::JobOptions options;
  options.polish = polish;
  options.starts = fit.starts;
  driver::RunRecord record;
  testing::internal::CaptureStdout();
  const std::string data =
      fit.families > 0 ? first_families(dir, fit.data, fit.families) : fit.data;
  driver::run_job(model_3b ? driver::Program::loom3b : driver::Program::loom3a,
                  {fit.job, data, (dir / "t.txt").string(), (dir / "p.txt").string()}, record,
                  input::FamilyCapacity::unlimited, options);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(record.analyses.empty());
  for (const driver::AnalysisRecord& a : record.analyses) {
    if (!a.fit) continue;
    SCOPED_TRACE("analysis " + std::to_string(a.number));
    const double decrease = predicted_decrease(end_point(a, model_3b), a.fit->minus_2_ln_l);
    if (a.fit->converged) {
      EXPECT_LE(decrease, 0.01) << "-2 ln L " << a.fit->minus_2_ln_l;
    }
    // Where the verdict finds a clear decrease, so does the cone.
    if (a.fit->optimality && a.fit->optimality->predicted_decrease > 1.0) {
      EXPECT_GT(decrease, 0.5);
    }
    // A parameter named as held at a bound is at that bound.
    if (a.fit->optimality)
      for (const driver::BoundRecord& held : a.fit->optimality->held_at_bound)
        for (const driver::ParameterRecord& p : a.parameters)
          if (p.name == held.parameter) {
            EXPECT_NEAR(*p.estimate, held.bound, 1e-9 * std::max(std::abs(held.bound), 1.0))
                << p.name;
          }
  }
}

std::string name_of(const ::testing::TestParamInfo<std::tuple<Fit, bool>>& info) {
  const std::filesystem::path job(std::get<0>(info.param).job);
  std::string name = job.parent_path().filename().string() + "_" + job.stem().string();
  std::ranges::replace(name, '-', '_');
  if (std::get<0>(info.param).starts > 1) name += "_starts";
  if (std::get<0>(info.param).families > 0)
    name += "_first_" + std::to_string(std::get<0>(info.param).families);
  return name + (std::get<1>(info.param) ? "_polished" : "_seed");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures,
    Optimality,
    ::testing::Combine(
        ::testing::Values(Fit{"3a", LOOMKIN_EXAMPLES "/nuclear.job",
                              LOOMKIN_EXAMPLES "/nuclear.dat", 0},
                          Fit{"3a", LOOMKIN_TEST_DATA "/fit3a/small.job",
                              LOOMKIN_TEST_DATA "/fit3a/small.dat", 0},
                          Fit{"3b", LOOMKIN_TEST_DATA "/fit3b/small.job",
                              LOOMKIN_TEST_DATA "/fit3b/small.dat", 0},
                          Fit{"3b", LOOMKIN_TEST_DATA "/verdict/ridge.job",
                              LOOMKIN_TEST_DATA "/verdict/ridge.dat", 0},
                          Fit{"3b", LOOMKIN_TEST_DATA "/verdict/inlc2.job",
                              LOOMKIN_TEST_DATA "/verdict/inlc2.dat", 0},
                          Fit{"3a", LOOMKIN_TEST_DATA "/verdict/spike.job",
                              LOOMKIN_TEST_DATA "/verdict/spike.dat", 10},
                          // The seed's optimizer ends 1.5 above the optimum, CC(3) within
                          // EPSCC blocking the descent (as on all 4000 families); and it
                          // ends where the predicted step runs into J's lower bound, which
                          // holds nothing at the point.
                          Fit{"3b", LOOMKIN_TEST_DATA "/verdict/bound-inward.job",
                              LOOMKIN_TEST_DATA "/verdict/bound-inward.dat", 0, 2300},
                          Fit{"3b", LOOMKIN_TEST_DATA "/verdict/bound-inward.job",
                              LOOMKIN_TEST_DATA "/verdict/bound-inward.dat", 0, 2400}),
        ::testing::Bool()),
    name_of);

}  // namespace
}  // namespace loomkin
