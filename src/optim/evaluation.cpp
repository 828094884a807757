#include "optim/evaluation.h"

#include <algorithm>

#include "host/console.h"
#include "host/stop.h"
#include "io/record_io.h"
#include "optim/equalities.h"

namespace loomkin::optim {

double penalty_sum(const Constraints& c) {
  double fc = 0.0;
  for (std::size_t i = 0; i < c.cc.size(); ++i) {
    const double r = c.scale[i] * c.cc[i] - c.th[i];
    if (c.ics[i] == 0 || r < 0.0) fc += c.sg[i] * r * r;
  }
  return fc;
}

void Evaluator::fill_xall(std::span<const double> x) const {
  std::size_t iterated = 0;
  for (std::int32_t t : itp)
    if (t == 1) ++iterated;
  if (iterated != x.size()) {
    host::message("ALMINI (ALFUN): INTERNAL INITIALIZATION ERROR");
    host::stop();
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < itp.size(); ++i)
    if (itp[i] == 1) xall[i] = x[k++];
  apply_equalities(xall, itp);
}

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
    if (equated_to(i)) dx[k] = 0.0;
    sizes[i] = dx[k];
    ++k;
  }
  return steps->evaluate(xall, set);
}

double Evaluator::stepped(std::size_t k, std::size_t set) const {
  std::size_t i = 0;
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
