// Test-side truth for the family likelihood: the fixture reader, and dense
// linear algebra written independently of the library (textbook Cholesky
// L L' and the classical Jacobi eigenvalue method).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/family_assembly.h"
#include "loomkin/input.h"
#include "models/family_likelihood.h"

namespace loomkin::models::reference {

struct Families {
  std::vector<float> values;
  std::vector<std::int32_t> counts;  // six per family
  std::int32_t families = 0;

  FamilyData view() const { return {values, counts, families}; }
  void add(const std::vector<std::int32_t>& c, const std::vector<float>& v) {
    counts.insert(counts.end(), c.begin(), c.end());
    values.insert(values.end(), v.begin(), v.end());
    ++families;
  }
  // The family `f` (0-based) alone.
  Families single(std::int32_t f) const {
    std::size_t start = 0;
    for (std::int32_t g = 0; g < f; ++g) {
      for (int v = 0; v < 6; ++v) start += static_cast<std::size_t>(counts[6 * g + v]);
    }
    std::vector<std::int32_t> c(counts.begin() + 6 * f, counts.begin() + 6 * f + 6);
    std::size_t n = 0;
    for (auto k : c) n += static_cast<std::size_t>(k);
    Families one;
    one.add(c, std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(start),
                                  values.begin() + static_cast<std::ptrdiff_t>(start + n)));
    return one;
  }
};

// Puts the families into the family data area famdat_, as a writer inside
// the library does.
inline void store_in_family_area(const Families& all) {
  const input::FamilyAreaWriter area;
  area.family_count() = all.families;
  std::ranges::copy(all.counts, area.counts().begin());
  std::ranges::copy(all.values, area.values().begin());
}

// Lines of six counts followed by the family's values; '#' starts a comment.
inline Families read_families(const std::string& path) {
  Families all;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::int32_t> c(6);
    std::size_t n = 0;
    for (auto& k : c) {
      fields >> k;
      n += static_cast<std::size_t>(k);
    }
    std::vector<float> v(n);
    for (auto& x : v) fields >> x;
    all.add(c, v);
  }
  return all;
}

using Dense = std::vector<std::vector<double>>;

// ln det S and d' S^-1 d by S = L L'.
struct Gaussian {
  double logdet = 0.0;
  double q = 0.0;
};
inline Gaussian gaussian_terms(const Dense& s, const std::vector<double>& d) {
  const std::size_t n = d.size();
  Dense l(n, std::vector<double>(n, 0.0));
  Gaussian g;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double sum = s[i][j];
      for (std::size_t k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
      l[i][j] = i == j ? std::sqrt(sum) : sum / l[j][j];
    }
    g.logdet += 2.0 * std::log(l[i][i]);
  }
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = d[i];
    for (std::size_t k = 0; k < i; ++k) sum -= l[i][k] * y[k];
    y[i] = sum / l[i][i];
    g.q += y[i] * y[i];
  }
  return g;
}

// Eigenvalues and eigenvectors (columns of `vectors`) by classical Jacobi:
// always annihilate the largest off-diagonal element.
struct Eigen {
  std::vector<double> values;
  Dense vectors;
};
inline Eigen eigen(Dense a) {
  const std::size_t n = a.size();
  Eigen e{std::vector<double>(n), Dense(n, std::vector<double>(n, 0.0))};
  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    e.vectors[i][i] = 1.0;
    for (std::size_t j = 0; j < n; ++j) norm += a[i][j] * a[i][j];
  }
  for (int iteration = 0; iteration < 10000; ++iteration) {
    std::size_t p = 0, q = 1;
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (std::abs(a[i][j]) > largest) {
          largest = std::abs(a[i][j]);
          p = i;
          q = j;
        }
      }
    }
    if (n < 2 || largest <= 1e-17 * std::sqrt(norm)) break;
    const double theta = 0.5 * std::atan2(2.0 * a[p][q], a[q][q] - a[p][p]);
    const double c = std::cos(theta), s = std::sin(theta);
    for (std::size_t k = 0; k < n; ++k) {
      const double akp = a[k][p], akq = a[k][q];
      a[k][p] = c * akp - s * akq;
      a[k][q] = s * akp + c * akq;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const double apk = a[p][k], aqk = a[q][k];
      a[p][k] = c * apk - s * aqk;
      a[q][k] = s * apk + c * aqk;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const double vkp = e.vectors[k][p], vkq = e.vectors[k][q];
      e.vectors[k][p] = c * vkp - s * vkq;
      e.vectors[k][q] = s * vkp + c * vkq;
    }
  }
  for (std::size_t i = 0; i < n; ++i) e.values[i] = a[i][i];
  return e;
}

// Model 3A's parameter names, and the six variables.
inline const char* const kNames[30] = {"UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF",
                                       "VPM", "VIM", "VPC", "VIC", "R12", "R13", "R14", "R15",
                                       "R16", "R23", "R24", "R25", "R26", "R34", "R35", "R36",
                                       "R45", "R46", "R56", "R55", "R66", "R65"};
inline const char* const kVariables[6] = {"PF", "IF", "PM", "IM", "PC", "IC"};

// One family built from a model 3A parameter table by name: the value labels, the
// deviations and the covariance matrix.
struct Member {
  int variable;  // 1..6
  int child;     // position among the family's values of that variable
};
struct NormalFamily {
  std::vector<double> d;
  Dense sigma;
};

inline std::string correlation_name(const Member& a, const Member& b) {
  if (a.variable == b.variable)
    return "R" + std::to_string(a.variable) + std::to_string(a.variable);
  const Member& lo = a.variable < b.variable ? a : b;
  const Member& hi = a.variable < b.variable ? b : a;
  if (lo.variable == 5 && hi.variable == 6) return lo.child == hi.child ? "R65" : "R56";
  return "R" + std::to_string(lo.variable) + std::to_string(hi.variable);
}

inline std::vector<NormalFamily> normal_families(const Families& fam,
                                                 const std::map<std::string, double>& table) {
  std::vector<NormalFamily> out;
  std::size_t read = 0;
  for (std::int32_t f = 0; f < fam.families; ++f) {
    std::vector<Member> members;
    NormalFamily nf;
    for (int v = 1; v <= 6; ++v) {
      for (int k = 0; k < fam.counts[6 * f + v - 1]; ++k) {
        members.push_back({v, k});
        nf.d.push_back(fam.values[read++] - table.at(std::string("U") + kVariables[v - 1]));
      }
    }
    const auto variance = [&](int v) { return table.at(std::string("V") + kVariables[v - 1]); };
    nf.sigma.assign(members.size(), std::vector<double>(members.size()));
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = 0; b < members.size(); ++b) {
        nf.sigma[a][b] = a == b ? variance(members[a].variable)
                                : table.at(correlation_name(members[a], members[b])) *
                                      std::sqrt(variance(members[a].variable)) *
                                      std::sqrt(variance(members[b].variable));
      }
    }
    out.push_back(nf);
  }
  return out;
}

// -ln of the multivariate normal density of one family without the
// constant; for a matrix that is not positive definite, the same with its
// eigenvalues e replaced by max(|e|, 1.0E-7 in single precision).
inline double reference_family_term(const NormalFamily& nf) {
  const Eigen e = eigen(nf.sigma);
  bool positive = true;
  for (double lambda : e.values) positive &= lambda > 0.0;
  if (positive) {
    const Gaussian g = gaussian_terms(nf.sigma, nf.d);
    return 0.5 * (g.q + g.logdet);
  }
  double q = 0.0, logdet = 0.0;
  for (std::size_t k = 0; k < nf.d.size(); ++k) {
    const double lambda = std::max(std::abs(e.values[k]), static_cast<double>(1.0e-7f));
    double projection = 0.0;
    for (std::size_t i = 0; i < nf.d.size(); ++i) projection += e.vectors[i][k] * nf.d[i];
    q += projection * projection / lambda;
    logdet += std::log(lambda);
  }
  return 0.5 * (q + logdet);
}

// Sum over the families of -ln of the multivariate normal density (or its
// fallback), without the constant.
inline double reference_neg_log_likelihood(const Families& fam,
                                           const std::map<std::string, double>& table) {
  double fx = 0.0;
  for (const NormalFamily& nf : normal_families(fam, table)) {
    fx += reference_family_term(nf);
  }
  return fx;
}

// dF/dx by Richardson extrapolation of central differences with steps h and
// h/2 in each coordinate: error O(h^4).
template <class F>
std::vector<double> difference_gradient(const F& f, std::vector<double> x, double h) {
  std::vector<double> g(x.size());
  const auto central = [&](std::size_t k, double step) {
    const double at = x[k];
    x[k] = at + step;
    const double up = f(x);
    x[k] = at - step;
    const double down = f(x);
    x[k] = at;
    return (up - down) / (2.0 * step);
  };
  for (std::size_t k = 0; k < x.size(); ++k) {
    g[k] = (4.0 * central(k, h / 2.0) - central(k, h)) / 3.0;
  }
  return g;
}

// The largest error of `exact` against `reference`, relative to each
// reference component, or to 1% of the largest one for components near 0.
template <class Exact>
double worst_relative_error(const Exact& exact, const std::vector<double>& reference) {
  double largest = 0.0;
  for (double r : reference) largest = std::max(largest, std::abs(r));
  double worst = 0.0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    const double scale = std::max(std::abs(reference[k]), 1e-2 * largest);
    worst = std::max(worst, std::abs(exact[k] - reference[k]) / scale);
  }
  return worst;
}

// Uniform numbers in [lo, hi) from a fixed seed, the same on every platform.
struct Uniform {
  std::uint64_t state;
  double operator()(double lo, double hi) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

}  // namespace loomkin::models::reference
