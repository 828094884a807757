/*
 * Computes the expected correlations and constraint values from fourteen paths, with the same
 * templates run on plain doubles for values and on dual numbers for derivatives, so both follow
 * one set of formulas. Paths must be stored first, then the derived quantities computed, and only
 * then can an equation or constraint be evaluated. rhinit does the first two steps for a
 * loomkin_parms. The C entries share the global parms_, so rhinit_ has to run before rhoexp_ and
 * constr_, and again after the paths change. path_derivatives repeats the sequence on a local
 * state and leaves parms_ untouched.
 */
#include "models/path_model_3b.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "models/dual_number.h"
#include "models/model_areas.h"

loomkin_parms parms_{};

// The layout is fixed in units of doubles: scale takes 15 to 18, the derived quantities start with
// ha at 19, and kg at 26 is the last.
static_assert(sizeof(loomkin_parms) == 27 * sizeof(double));
static_assert(offsetof(loomkin_parms, one) == 10 * sizeof(double));
static_assert(offsetof(loomkin_parms, scale) == 15 * sizeof(double));
static_assert(offsetof(loomkin_parms, ha) == 19 * sizeof(double));
static_assert(offsetof(loomkin_parms, kg) == 26 * sizeof(double));

namespace loomkin::models {
namespace {

constexpr int kUnitOfInternalErrors = 3;

// The terms that recur in the equations, for the path model `p` (loomkin_parms
// or a PathState); T is double or a Dual.
template <class T>
struct Terms {
  T xc, xg, zc, qc, qg;
  T tc;  // variance of a child's cultural environment
  T tg;  // correlation between siblings' genotypes
};

template <class P>
auto terms(const P& p) {
  // decltype(p.h) gives the declared member type without the const of p, so T is double for
  // loomkin_parms and a Dual for PathState.
  Terms<decltype(p.h)> t;
  t.xc = p.p * p.kc + p.s * p.ha + p.u * p.ca;
  t.xg = p.p * p.kg + p.m * p.ha + p.s * p.ca;
  t.zc = p.ia + p.r * p.ja;
  t.qc = p.ja * (p.s + p.p * p.kc * p.kg) + p.ia * (p.u + p.p * p.kc * p.kc);
  t.qg = p.ia * (p.r + p.s + p.p * p.kc * p.kg) + p.ja * (1.0 + p.m + p.p * p.kg * p.kg);
  // The cross term counts the two transmitted parts twice, weighted by the same u + p*kc*kc that
  // cc[6] subtracts from 1. With b = 0.6, ff = fm = 0.5 and that sum 0.2, tc = 0.36 + 0.25 + 0.25
  // + 0.1 = 0.96.
  t.tc = p.b * p.b + p.ff * p.ff + p.fm * p.fm + 2.0 * p.ff * p.fm * (p.u + p.p * p.kc * p.kc);
  t.tg = (1.0 + p.m + p.p * p.kg * p.kg) / 2.0;
  return t;
}

// The path parameters and the quantities derived from them, with the field
// names of loomkin_parms, for T a Dual.
template <class T>
struct PathState {
  T h, c, y, z, m, u, p, ff, fm, b, i, v, j, w;
  T ha, ca, ia, ja, s, r, kc, kg;
};

// A simple root r of aR^2 + bR + c = 0 as computed; for a Dual, with the
// derivatives of the root by implicit differentiation, which are those of
// the one continuous root whichever form gave its value (the linear form at
// a = 0 does not see how a moves).
inline double simple_root(double, double, double, double r) { return r; }
template <int N>
Dual<N> simple_root(const Dual<N>& a, const Dual<N>& b, const Dual<N>& c, const Dual<N>& r) {
  Dual<N> root(r.value);
  // The slope is not 0 in the branches that call this: at a = 0 it is b, already tested, and
  // otherwise its size is the square root of a positive discriminant, rounding aside.
  const double slope = 2.0 * a.value * r.value + b.value;
  for (int k = 0; k < N; ++k) {
    root.d[k] = -(a.d[k] * r.value * r.value + b.d[k] * r.value + c.d[k]) / slope;
  }
  return root;
}

template <class T>
T correlation_root(const T& beta, const T& p, const T& ha, const T& ca, const T& s) {
  using std::sqrt;
  // Multiplying out beta*(s + p*(ha + ca*R)*(ca + ha*R)) - R gives these three coefficients, so a
  // change to kc or kg in derive has to be carried over here.
  const T a = beta * p * ha * ca;
  const T b = p * beta * (ca * ca + ha * ha) - 1.0;
  const T c = beta * (s + p * ha * ca);
  // Dividing by a is avoided here. With beta = 0, a and c are 0 and b is -1, so R is 0.
  if (value_of(a) == 0.0) return value_of(b) == 0.0 ? T(0.0) : simple_root(a, b, c, -c / b);
  const T discriminant = b * b - 4.0 * a * c;
  if (value_of(discriminant) <= 0.0) return -b / (2.0 * a);
  const T root = sqrt(discriminant);
  // Taking the root with the sign of b makes the denominator a sum of like-signed terms, which
  // cannot cancel and tends to 2b as a goes to 0. With a = 0.1, b = -0.5, c = 0.225 the square
  // root is 0.4 and R = -0.45 / -0.9 = 0.5; the other root would be 4.5.
  return simple_root(a, b, c, -2.0 * c / (value_of(b) < 0.0 ? b - root : b + root));
}

// Sets the derived quantities of `p` from its fourteen paths.
template <class P>
void derive(P& p) {
  using T = decltype(p.h);
  using std::sqrt;
  // The order matters: r needs ha, ca, s and beta, and kc and kg need r.
  p.ha = p.z * p.h;
  p.ca = p.y * p.c;
  p.ia = p.v * p.i;
  p.ja = p.w * p.j;
  const T um = p.u * p.m;
  // The test keeps a negative product out of the square root, and also 0, where its derivative is
  // infinite. For u = 0.2 and m = 0.45, s is 0.3.
  p.s = value_of(um) > 0.0 ? sqrt(um) : T(0.0);
  const T denominator = 2.0 - p.ff - p.fm;
  const T beta = value_of(denominator) == 0.0 ? T(0.0) : (p.ff + p.fm) / denominator;
  p.r = correlation_root(beta, p.p, p.ha, p.ca, p.s);
  p.kc = p.ca + p.ha * p.r;
  p.kg = p.ha + p.ca * p.r;
}

template <class P>
void set_paths(std::span<const double> paths, P& p) {
  p.h = paths[0];
  p.c = paths[1];
  p.y = paths[2];
  p.z = paths[3];
  p.m = paths[4];
  p.u = paths[5];
  p.p = paths[6];
  p.ff = paths[7];
  p.fm = paths[8];
  p.b = paths[9];
  p.i = paths[10];
  p.v = paths[11];
  p.j = paths[12];
  p.w = paths[13];
}

[[noreturn]] void illegal_equation(std::int32_t eqno) {
  // Written only to a unit that is open: this is an internal error, and a
  // write to a closed unit would leave a stray file behind. Without unit 3
  // the record goes to the job's terse report.
  const int unit =
      io::inquire(kUnitOfInternalErrors).connected ? kUnitOfInternalErrors : job_terse_unit();
  // The unit is still -1 when no terse report has been set; then only the console message appears.
  if (unit >= 0 && io::inquire(unit).connected)
    io::write(unit, "(/,' ** ILLEGAL EQUATION NUMBER =',I6,' **')", eqno);
  host::message("RHOEXP: INTERNAL ERROR EQNO " + std::to_string(eqno));
  host::stop();
}

template <class P>
auto equation(const P& p, std::int32_t eqno) {
  using T = decltype(p.h);
  // The last digit picks the path set: 501 reads ha, ca, ia and ja, 500 reads h, c, i and j. Only
  // 500, 501 and 2300 use the selected references; the other cases name their fields directly. A
  // negative number with a non-zero last digit gives a negative remainder and stops here.
  const std::int32_t generation = eqno % 10;
  if (generation != 0 && generation != 1) {
    host::message("RHOEXP: INVALID GEN");
    host::stop();
  }
  const bool adult = generation == 1;
  const T& h = adult ? p.ha : p.h;
  const T& c = adult ? p.ca : p.c;
  const T& i = adult ? p.ia : p.i;
  const T& j = adult ? p.ja : p.j;
  const Terms<T> t = terms(p);
  const T& r = p.r;
  switch (eqno) {
    case 500:
    case 501:
      return j * (h + c * r) + i * (c + h * r);
    case 100:
      return p.p + p.m * p.ha * p.ha + p.u * p.ca * p.ca + 2.0 * p.ha * p.ca * p.s;
    case 600:
      return p.ja * t.xg + p.ia * t.xc;
    case 1000:
      return (p.u + p.p * p.kc * p.kc) * p.ia * p.ia + (p.m + p.p * p.kg * p.kg) * p.ja * p.ja +
             2.0 * p.ia * p.ja * (p.s + p.p * p.kc * p.kg);
    // 210 and 220 differ only in which of ff and fm weights kc and which weights xc. The same
    // exchange separates 710 from 720, 810 from 820 and 1110 from 1120, so a change to one of a
    // pair belongs in the other too.
    case 210:
      return p.c * (p.ff * p.kc + p.fm * t.xc) + p.h * (p.kg + t.xg) / 2.0;
    case 220:
      return p.c * (p.fm * p.kc + p.ff * t.xc) + p.h * (p.kg + t.xg) / 2.0;
    case 710:
      return p.i * (p.ff * p.kc + p.fm * t.xc) + p.j * (p.kg + t.xg) / 2.0;
    case 720:
      return p.i * (p.fm * p.kc + p.ff * t.xc) + p.j * (p.kg + t.xg) / 2.0;
    case 810:
      return p.c * (p.ff * t.zc + p.fm * t.qc) + p.h * t.qg / 2.0;
    case 820:
      return p.c * (p.fm * t.zc + p.ff * t.qc) + p.h * t.qg / 2.0;
    case 1110:
      return p.i * (p.ff * t.zc + p.fm * t.qc) + p.j * t.qg / 2.0;
    case 1120:
      return p.i * (p.fm * t.zc + p.ff * t.qc) + p.j * t.qg / 2.0;
    case 300:
    case 2500:
      return p.h * p.h * t.tg + p.c * p.c * t.tc + 2.0 * p.h * p.c * r;
    case 1200:
      return p.j * p.j * t.tg + p.i * p.i * t.tc + 2.0 * p.i * p.j * r;
    case 900:
      // With i = c and j = h this becomes equation 300, and with c = i and h = j equation 1200,
      // which gives a quick check after editing any of the three.
      return p.j * (p.c * r + t.tg * p.h) + p.i * (t.tc * p.c + p.h * r);
    case 2300:
      return h * h + c * c * t.tc + 2.0 * h * c * r;
    default:
      illegal_equation(eqno);
  }
}

template <class P, class T>
void constraints(const P& p, std::span<T, kConstraints3b> cc) {
  const Terms<T> t = terms(p);
  // Entries 0 to 8 are 1 minus a quantity, and turn negative once it exceeds 1. With h = 0.6, c =
  // 0.5 and r = 0.1 the sum is 0.36 + 0.25 + 0.06 = 0.67, leaving 0.33.
  cc[0] = 1.0 - (p.h * p.h + p.c * p.c + 2.0 * p.h * p.c * p.r);
  cc[1] = 1.0 - (p.ha * p.ha + p.ca * p.ca + 2.0 * p.ha * p.ca * p.r);
  cc[2] = 1.0 - t.tc;
  cc[3] = 1.0 - t.tc;
  cc[4] = 1.0 - (p.i * p.i + p.j * p.j + 2.0 * p.i * p.j * p.r);
  cc[5] = 1.0 - (p.ia * p.ia + p.ja * p.ja + 2.0 * p.ia * p.ja * p.r);
  cc[6] = 1.0 - (p.u + p.p * p.kc * p.kc);
  cc[7] = 1.0 - (p.m + p.p * p.kg * p.kg);
  cc[8] = 1.0 - (p.s + p.p * p.kc * p.kg);
  // This is the product under the root in derive; where it is negative, s has been set to 0.
  cc[9] = p.u * p.m;
}

// Where fun3b puts each expected correlation: cordat(row, col), 1-based.
struct CorrelationEquation {
  int row, col;
  std::int32_t eqno;
};
// The filled matrix is not symmetric: (6,5) holds equation 500 and (5,6) equation 900, at offsets
// 29 and 34. The first four diagonal places have no equation and stay 0.
constexpr CorrelationEquation kEquations[] = {
    {1, 2, 501},  {3, 4, 501},  {1, 3, 100}, {1, 4, 600},  {2, 3, 600}, {2, 4, 1000},
    {1, 5, 210},  {3, 5, 220},  {1, 6, 710}, {3, 6, 720},  {2, 5, 810}, {4, 5, 820},
    {2, 6, 1110}, {4, 6, 1120}, {5, 5, 300}, {6, 6, 1200}, {6, 5, 500}, {5, 6, 900},
};

}  // namespace

double genotype_environment_correlation(double beta, double p, double ha, double ca, double s) {
  return correlation_root(beta, p, ha, ca, s);
}

void rhinit(std::span<const double> paths, loomkin_parms& parms) {
  set_paths(paths, parms);
  parms.one = 1.0;
  parms.scale[0] = 0.0;
  parms.scale[1] = 1.0;
  parms.scale[2] = 1.0;
  parms.scale[3] = 0.0;
  derive(parms);
}

double rhoexp(const loomkin_parms& parms, std::int32_t eqno) { return equation(parms, eqno); }

void constr(const loomkin_parms& parms, std::span<double, kConstraints3b> cc) {
  constraints(parms, cc);
}

void set_correlations_3b(const loomkin_parms& parms, std::span<double, 36> cordat) {
  for (double& r : cordat) r = 0.0;
  for (const CorrelationEquation& e : kEquations) {
    cordat[6 * (e.col - 1) + (e.row - 1)] = rhoexp(parms, e.eqno);
  }
}

void path_derivatives(std::span<const double> paths, PathDerivatives& out) {
  using D = Dual<kPathParameters>;
  PathState<D> p;
  set_paths(paths, p);
  // The order must match set_paths, since d[k] stands for the derivative by paths[k]. Seeding has
  // to come before derive, which carries the derivatives into the derived quantities.
  D* const seeds[kPathParameters] = {&p.h,  &p.c,  &p.y, &p.z, &p.m, &p.u, &p.p,
                                     &p.ff, &p.fm, &p.b, &p.i, &p.v, &p.j, &p.w};
  for (int k = 0; k < kPathParameters; ++k) seeds[k]->d[k] = 1.0;
  derive(p);
  for (auto& row : out.correlations) row.fill(0.0);
  for (const CorrelationEquation& e : kEquations) {
    out.correlations[6 * (e.col - 1) + (e.row - 1)] = equation(p, e.eqno).d;
  }
  std::array<D, kConstraints3b> cc;
  constraints(p, std::span<D, kConstraints3b>(cc));
  for (int k = 0; k < kConstraints3b; ++k) out.constraints[k] = cc[k].d;
}

}  // namespace loomkin::models

extern "C" {

void rhinit_(const double* xall, int32_t* npp) {
  loomkin::host::exported([&] {
    loomkin::models::rhinit(std::span(xall, loomkin::models::kPathParameters), parms_);
    *npp = loomkin::models::kPathParameters;
  });
}

void rhoexp_(double* rho, const int32_t* eqno, const double*) {
  loomkin::host::exported([&] { *rho = loomkin::models::rhoexp(parms_, *eqno); });
}

void constr_(double* cc) {
  loomkin::host::exported([&] {
    loomkin::models::constr(parms_, std::span<double, loomkin::models::kConstraints3b>(cc, 10));
  });
}

}  // extern "C"
