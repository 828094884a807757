// An evaluation frame over vectors for the optimizer's unit tests.
#pragma once

#include <cstdint>
#include <vector>

#include "optim/evaluation.h"

namespace loomkin::optim::test {

struct Frame {
  Frame(int nall, ModelFunction model, int nc = 1)
      : xall(static_cast<std::size_t>(nall), 0.0),
        itp(static_cast<std::size_t>(nall), 1),
        cc(static_cast<std::size_t>(nc), 0.0),
        th(cc.size(), 0.0),
        sg(cc.size(), 2.0),
        scale(cc.size(), 1.0),
        thold(cc.size(), 0.0),
        ics(cc.size(), 1) {
    // The evaluator takes the addresses of the frame's own fx, fc and nfe, so it must not be used
    // after the frame is gone.
    eval.xall = xall;
    eval.itp = itp;
    eval.model = model;
    eval.constraints = Constraints{cc, th, sg, scale, thold, ics};
    eval.fx = &fx;
    eval.fc = &fc;
    eval.nfe = &nfe;
  }
  // A copied eval would still write fx, fc and nfe into the frame it was copied from, so copying
  // is ruled out.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  std::vector<double> xall;
  std::vector<std::int32_t> itp;
  // cc has to stay declared before th, sg, scale, thold and ics: members are initialized in
  // declaration order and these take their length from cc.size().
  std::vector<double> cc, th, sg, scale, thold;
  std::vector<std::int32_t> ics;
  double fx = 0.0;
  double fc = 0.0;
  std::int32_t nfe = 0;
  Evaluator eval;
};

}  // namespace loomkin::optim::test
