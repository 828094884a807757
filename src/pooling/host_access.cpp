// Host access to the heterogeneity run: copies of the estimates table and the
// run on named files, for hosts that can neither read a C global nor open a
// unit.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/boundary.h"
#include "host/fixed_text.h"
#include "loomkin/pooling.h"
#include "pooling/heterogeneity_files.h"

using namespace loomkin;

extern "C" {

void cordat1_copy_(double* r, double* n, double* speff, std::int32_t* group, std::int32_t* count) {
  std::memcpy(r, cordat1_.r, sizeof cordat1_.r);
  std::memcpy(n, cordat1_.n, sizeof cordat1_.n);
  std::memcpy(speff, cordat1_.speff, sizeof cordat1_.speff);
  std::memcpy(group, cordat1_.group, sizeof cordat1_.group);
  *count = cordat1_.count;
}

void corda2_copy_(loomkin_char* description) {
  std::memcpy(description, corda2_.description, sizeof corda2_.description);
}

void rdcorr_files_(const loomkin_char* estf,
                   const loomkin_char* descf,
                   const loomkin_char* repf,
                   const loomkin_char* poolf) {
  host::exported([&] {
    auto name = [](const char* text) { return std::string(host::terminated_text(text)); };
    pooling::run_heterogeneity({name(estf), name(descf), name(repf), name(poolf)});
  });
}

}  // extern "C"
