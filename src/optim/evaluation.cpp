/*
 * Turns a point X of the iterated parameters into FXC, the model value plus half the penalty sum,
 * and supplies exact gradients and prepared difference steps on the same terms. X is first spread
 * over XALL; record then stores FX and FC, counts the evaluation and returns FXC. For stepped
 * values prepare_steps does the spreading, so it has to succeed for a set before stepped reads
 * from it. The methods are const but write through to shared arrays and counters.
 */
#include "optim/evaluation.h"

#include <algorithm>
#include <cmath>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/equalities.h"

namespace loomkin::optim {

double penalty_sum(const Constraints& c) {
  double fc = 0.0;
  for (std::size_t i = 0; i < c.cc.size(); ++i) {
    const double r = c.scale[i] * c.cc[i] - c.th[i];
    // An equality is penalized on both sides, any other status only below zero. With SCALE 1, TH 0
    // and SG 10, CC = 0.5 adds 2.5 for an equality and nothing otherwise.
    if (c.ics[i] == 0 || r < 0.0) fc += c.sg[i] * r * r;
  }
  return fc;
}

void Evaluator::fill_xall(std::span<const double> x) const {
  std::size_t iterated = 0;
  for (std::int32_t t : itp)
    if (t == 1) ++iterated;
  // A mismatch would make the copy below read past X or leave part of it unused.
  if (iterated != x.size()) {
    host::message("ALMINI (ALFUN): INTERNAL INITIALIZATION ERROR");
    host::stop();
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < itp.size(); ++i)
    if (itp[i] == 1) xall[i] = x[k++];
  apply_equalities(xall, itp);
}

// CC must already belong to the current point when constraints are on, because the penalty is
// computed from it. With INLC = 0, FC keeps its old value.
double Evaluator::record(double value) const {
  *fx = value;
  double fxc = *fx;
  if (inlc != 0) {
    *fc = penalty_sum(constraints);
    fxc = *fx + 0.5 * *fc;
  }
  ++*nfe;
  if (iverb >= 4) {
    constexpr std::string_view kLine = "(1X,I9,')  FXC=',1P,G19.12,:,'  FX=',G19.12,' FC=',G15.8)";
    if (inlc != 0)
      io::write(iout, kLine, *nfe, fxc, *fx, *fc);
    else
      io::write(iout, kLine, *nfe, fxc);
  }
  return fxc;
}

double Evaluator::evaluate(std::span<const double> x) const {
  fill_xall(x);
  if (model != nullptr) model(*fx, xall, constraints.cc);
  return record(*fx);
}

// Gives the 0-based position in X that drives parameter i. For ITP = (1, 0, 1, -3) the fourth
// follows the third, which has one iterated parameter before it, so the result is 1.
int Evaluator::source_of(std::size_t i) const {
  const std::size_t leader = optim::leader(itp.first(std::min(itp.size(), xall.size())), i);
  if (leader == kNoLeader || itp[leader] != 1) return kConstant;
  return static_cast<int>(
      std::count(itp.begin(), itp.begin() + static_cast<std::ptrdiff_t>(leader), 1));
}

bool Evaluator::gradient(std::span<const double> x, std::span<double> g) const {
  if (derivatives == nullptr) return false;
  fill_xall(x);
  const double fxc = record(derivatives->evaluate(xall, constraints.cc));
  // The evaluation is already counted here; on false, fderiv goes on to difference quotients.
  if (!std::isfinite(fxc)) return false;
  const std::span<const double> gx = derivatives->gradient();
  const std::span<const double> jacobian = derivatives->jacobian();
  const Constraints& c = constraints;
  const std::size_t nc = c.cc.size();
  std::ranges::fill(g, 0.0);
  for (std::size_t i = 0; i < itp.size(); ++i) {
    const int k = source_of(i);
    if (k < 0) continue;
    double d = gx[i];
    // d(FC/2) = sum of SG r SCALE dCC over the terms of penalty_sum.
    for (std::size_t m = 0; inlc != 0 && m < nc; ++m) {
      const double r = c.scale[m] * c.cc[m] - c.th[m];
      if (c.ics[m] == 0 || r < 0.0) d += c.sg[m] * r * c.scale[m] * jacobian[m + nc * i];
    }
    // Adds rather than assigns, since followers share their leader's element: derivatives 2 and 3
    // of a tied pair give 5.
    g[static_cast<std::size_t>(k)] += d;
  }
  return std::ranges::all_of(g, [](double v) { return std::isfinite(v); });
}

// Looking for direct followers is enough, because any longer chain that ends at i also contains
// one.
bool Evaluator::equated_to(std::size_t i) const {
  const auto partner = -static_cast<std::int32_t>(i) - 1;
  return std::ranges::find(itp, partner) != itp.end();
}

bool Evaluator::prepare_steps(std::span<const double> x,
                              std::span<double> dx,
                              std::size_t set) const {
  // With constraints each point needs the model's own CC.
  if (steps == nullptr || model == nullptr || inlc != 0) return false;
  const std::span<double> sizes = steps->sizes();
  if (sizes.size() != xall.size()) return false;
  fill_xall(x);
  std::ranges::fill(sizes, 0.0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < itp.size(); ++i) {
    if (itp[i] != 1) continue;
    // A step along one coordinate would leave the followers behind. The 0 goes back through DX,
    // and fderiv then uses full evaluations for this parameter.
    if (equated_to(i)) dx[k] = 0.0;
    sizes[i] = dx[k];
    ++k;
  }
  return steps->evaluate(xall, set);
}

double Evaluator::stepped(std::size_t k, std::size_t set) const {
  std::size_t i = 0;
  // Maps the k-th iterated parameter to its XALL index. The loop has no end test, so k must be
  // below the number of iterated parameters.
  for (std::size_t seen = 0;; ++i) {
    if (itp[i] == 1 && seen++ == k) break;
  }
  steps->settle(i, set);
  return record(steps->values(set)[i]);
}

void Evaluator::label(std::string_view text) const {
  if (iverb >= 5) io::write_list(iout, text);
}

void Evaluator::label(std::string_view text, std::int32_t i) const {
  if (iverb >= 5) io::write_list(iout, text, i);
}

}  // namespace loomkin::optim
