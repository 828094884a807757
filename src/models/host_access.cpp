// Host access to the model areas: copies for hosts that cannot read a C
// global.
#include <cstdint>
#include <cstring>

#include "loomkin/models.h"

extern "C" {

void cordat_copy_(double* r) { std::memcpy(r, cordat_.r, sizeof cordat_.r); }

void posdef_copy_(std::int32_t* count) { *count = posdef_.count; }

void gof_copy_(std::int32_t* on, std::int32_t* unit) {
  *on = gof_.on;
  *unit = gof_.unit;
}

void parms_copy_(double* values) { std::memcpy(values, &parms_, sizeof parms_); }

}  // extern "C"
