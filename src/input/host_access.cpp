// Host access to the input subsystem: copies of the family data area and the
// variable table, and the family file reader on a named file, for hosts that
// can neither read a C global nor open a unit.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "host/boundary.h"
#include "host/fixed_text.h"
#include "input/family_file.h"
#include "input/family_store.h"
#include "io/record_io.h"
#include "loomkin/input.h"

namespace {

// The unit the named family file is read on; nothing else uses it.
constexpr int kFamilyFileUnit = 39;

}  // namespace

using namespace loomkin;

extern "C" {

void famdat_copy_(std::int32_t* nfam, std::int32_t* nfv, float* x) {
  *nfam = famdat_.nfam;
  std::memcpy(nfv, famdat_.nfv, sizeof famdat_.nfv);
  std::memcpy(x, famdat_.x, sizeof famdat_.x);
}

void famdat_held_(std::int32_t* held, std::int32_t* nfam, double* nx) {
  const input::AreaHolding holding = input::area_holding();
  *held = holding.holds_job ? 1 : 0;
  *nfam = static_cast<std::int32_t>(holding.job_families);
  *nx = static_cast<double>(holding.job_values);
}

void field_copy_(
    std::int32_t* ftype, std::int32_t* namlen, double* missv, double* value, std::int32_t* nvar) {
  std::memcpy(ftype, field_.ftype, sizeof field_.ftype);
  std::memcpy(namlen, field_.namlen, sizeof field_.namlen);
  std::memcpy(missv, field_.missv, sizeof field_.missv);
  std::memcpy(value, field_.value, sizeof field_.value);
  *nvar = field_.nvar;
}

void fieldc_copy_(loomkin_char* vname,
                  loomkin_char* ftext,
                  loomkin_char* infmt,
                  loomkin_char* ffmt) {
  std::memcpy(vname, fieldc_.vname, sizeof fieldc_.vname);
  std::memcpy(ftext, fieldc_.ftext, sizeof fieldc_.ftext);
  std::memcpy(infmt, fieldc_.infmt, sizeof fieldc_.infmt);
  std::memcpy(ffmt, fieldc_.ffmt, sizeof fieldc_.ffmt);
}

void getfam_file_(const loomkin_char* file,
                  std::int32_t* nv,
                  std::int32_t* nfam,
                  std::int32_t* nfv,
                  float* x,
                  const std::int32_t* ldn,
                  const std::int32_t* maxfam,
                  const std::int32_t* maxobs) {
  host::exported([&] {
    *nv = 0;
    *nfam = 0;
    const std::size_t count_room =
        *ldn > 0 && *maxfam > 0 ? std::size_t(*ldn) * std::size_t(*maxfam) : 0;
    const input::FamilyFileTarget target{
        std::span<std::int32_t>(nfv, count_room), *ldn, *maxfam,
        std::span<float>(x, *maxobs > 0 ? std::size_t(*maxobs) : 0)};
    io::open(kFamilyFileUnit, host::terminated_text(file), io::OpenStatus::old_file);
    const input::FamilyFileContents got = input::getfam(target, kFamilyFileUnit, io::kStdout);
    io::close(kFamilyFileUnit);
    *nv = got.variables;
    *nfam = got.families;
  });
}

}  // extern "C"
