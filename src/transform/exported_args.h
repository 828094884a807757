// The arguments of the exported language routines, passed one by one by
// reference, gathered into the views the C++ routines take.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "input/variable_table.h"
#include "transform/expression_store.h"

namespace loomkin::transform {

// NSLOTS slots given as VALUE, MISSV, FTYPE, VNAME (NSLOTS names of 12
// characters) and NAMLEN. The evaluation routines take no names: they get
// empty name arrays.
inline input::VariableSlots exported_slots(std::int32_t nslots,
                                           double* value,
                                           const double* missv,
                                           std::int32_t* ftype,
                                           char* vname = nullptr,
                                           std::int32_t* namlen = nullptr) {
  const std::size_t n = static_cast<std::size_t>(std::max<std::int32_t>(nslots, 0));
  return {std::span<double>(value, n),
          std::span<const double>(missv, n),
          std::span<std::int32_t>(ftype, n),
          vname != nullptr ? std::span<char>(vname, n * input::kNameWidth) : std::span<char>(),
          namlen != nullptr ? std::span<std::int32_t>(namlen, n) : std::span<std::int32_t>(),
          input::kNameWidth};
}

// A store given as its three lists, their counts and sizes (the operator list
// as three integers per entry). Sizes default to those of tx_.
inline Store exported_store(std::int32_t* tokens,
                            std::int32_t& ntokens,
                            double* constants,
                            std::int32_t& nconstants,
                            std::int32_t* operators,
                            std::int32_t& noperators,
                            std::int32_t token_size = kTokenWords,
                            std::int32_t constant_size = kConstantSlots,
                            std::int32_t operator_size = kOperatorSlots) {
  auto size = [](std::int32_t n) { return static_cast<std::size_t>(std::max<std::int32_t>(n, 0)); };
  return {
      std::span<std::int32_t>(tokens, size(token_size)),
      std::span<double>(constants, size(constant_size)),
      std::span<OperatorEntry>(reinterpret_cast<OperatorEntry*>(operators), size(operator_size)),
      ntokens,
      nconstants,
      noperators};
}

}  // namespace loomkin::transform
