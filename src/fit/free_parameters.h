// The free parameters of an analysis as its cards set them: one coordinate
// for each parameter with indicator 1, which moves every parameter equated
// to it as well. The final-point analysis works in these coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace loomkin::fit {

class FreeParameters {
 public:
  // `itp`: 1 free, 0 fixed, -j equal to parameter j (1-based). A chain of
  // equalities is followed to its end; one that ends on a fixed parameter
  // or runs in a circle leaves the parameter fixed.
  explicit FreeParameters(std::span<const std::int32_t> itp);

  std::size_t size() const { return free_.size(); }
  // The XALL index (0-based) of free parameter k.
  std::size_t xall_index(std::size_t k) const { return free_[k]; }

  // Moves free parameter k of `xall` and the parameters equated to it by
  // `step`.
  void move(std::span<double> xall, std::size_t k, double step) const;
  // The derivatives along the free parameters from those along XALL.
  void reduce(std::span<const double> per_parameter, std::span<double> per_free) const;

 private:
  std::vector<std::size_t> free_;
  std::vector<std::ptrdiff_t> owner_;  // per XALL index: its free parameter, or -1
};

}  // namespace loomkin::fit
