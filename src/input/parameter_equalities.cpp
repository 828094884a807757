/*
 * Classes are changed by moving every member at once: both entry points find a root in one step,
 * which works only while no tie points at another tied parameter.
 */
#include "input/parameter_equalities.h"

#include <cstddef>

namespace loomkin::input {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i - 1); }

int root_of(std::span<const std::int32_t> itp, int i) { return itp[at(i)] < 0 ? -itp[at(i)] : i; }

// Every member of the class rooted at `old_root` (the root included) follows
// `new_root` from now on.
void move_class(std::span<std::int32_t> itp, std::span<double> xall, int old_root, int new_root) {
  const int n = static_cast<int>(itp.size());
  for (int j = 1; j <= n; ++j) {
    if (j == new_root || root_of(itp, j) != old_root) continue;
    itp[at(j)] = -new_root;
    xall[at(j)] = xall[at(new_root)];
  }
}

}  // namespace

void estimate_parameter(std::span<std::int32_t> itp, std::span<double> xall, int i) {
  const int root = root_of(itp, i);
  // With ITP = {1, -1, -1}, estimating parameter 2 gives {-2, 1, -2}, and parameters 1 and 3 take
  // its value.
  if (root != i) move_class(itp, xall, root, i);
  itp[at(i)] = 1;
}

void make_equal(std::span<std::int32_t> itp, std::span<double> xall, int target, int member) {
  const int target_root = root_of(itp, target);
  const int member_root = root_of(itp, member);
  // The joined root is retied too, so its own estimated or fixed status gives way to that of
  // target_root.
  if (target_root != member_root) move_class(itp, xall, member_root, target_root);
}

}  // namespace loomkin::input
