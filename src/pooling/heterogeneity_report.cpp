/*
 * Folds the estimates that share a positive group number into one pooled estimate, and writes a
 * report line per group and, when a unit is given, a line of the pooled-estimates file. pooljs
 * checks units and table before it touches an output, fills in the descriptions, then pools,
 * prints and totals the groups one by one. The shared estimates table is also the working state: a
 * merged row gets group 0, which keeps it out of the rest of the loop and lets the last step drop
 * it. A run therefore consumes the table, which has to be filled again before the same estimates
 * can be pooled anew.
 */
#include "pooling/heterogeneity_report.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "driver/job_files.h"
#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "io/fixed_field.h"
#include "io/record_io.h"
#include "loomkin/pooling.h"
#include "pooling/estimate_pair.h"
#include "pooling/estimates_table.h"

namespace loomkin::pooling {
namespace {

constexpr int kDescriptionHeadingRecords = 3;
constexpr std::string_view kRule = "(1X,102('*'))";

// A pair off the z scale still counts as a degree of freedom but not in z_pairs. With one such
// pair among three, pairs is 3 and z_pairs 2, and the group's line ends in "Z USES 2 OF 3 PAIRS".
void add(Heterogeneity& h, const PooledPair& p) {
  h.r_chi2 += p.r_chi2;
  h.z_chi2 += p.z_chi2;
  ++h.pairs;
  if (p.on_z_scale) ++h.z_pairs;
}

void add(Heterogeneity& total, const Heterogeneity& h) {
  total.r_chi2 += h.r_chi2;
  total.z_chi2 += h.z_chi2;
  total.pairs += h.pairs;
  total.z_pairs += h.z_pairs;
}

[[noreturn]] void refuse(std::string_view routine, std::string_view what) {
  host::message(std::string(routine) + ": " + std::string(what));
  host::stop();
}

// The count is tested first because the loop indexes spans of exactly kMaxEstimates rows. Messages
// number the estimates from 1, hence k + 1.
void check_table(const EstimatesTable& t) {
  if (t.count < 0 || t.count > kMaxEstimates) {
    host::message("POOLJS: NUMBER OF ESTIMATES OUTSIDE 0 TO 60", t.count);
    host::stop();
  }
  for (int k = 0; k < t.count; ++k) {
    if (!std::isfinite(t.r[k]) || !std::isfinite(t.n[k]) || !std::isfinite(t.speff[k])) {
      host::message("POOLJS: ESTIMATE WITH A VALUE THAT IS NOT A FINITE NUMBER", k + 1);
      host::stop();
    }
  }
}

// Every estimate gets the description of the last record of its group.
void read_descriptions(const EstimatesTable& t, int unit) {
  // The default goes in before the file is read, so a group without a record there keeps it
  // instead of a text left from an earlier run.
  for (int k = 0; k < t.count; ++k) t.set_description(k, kNoDescription);
  io::rewind(unit);
  driver::advrec(unit, kDescriptionHeadingRecords);
  std::int32_t group = 0;
  std::array<char, kDescriptionWidth> text;
  // The first read that yields no record, whether at the end of the file or on an error, ends the
  // loop; descriptions set up to then stay.
  while (io::read(unit, "(I4,5X,A)", group, io::CharField(text)) == io::ReadOutcome::record) {
    for (int k = 0; k < t.count; ++k)
      if (t.group[k] == group) t.set_description(k, std::string_view(text.data(), text.size()));
  }
}

// A chi-square of the report in its (F10.3) field, in another form where it
// does not fit.
std::string chi_square_field(double chi_square) { return io::fixed_field(chi_square, 10, 3); }

void write_headers(const HeterogeneityUnits& u) {
  io::write(u.report, "(27X,'* * * HETEROGENEITY CHI-2 AMONG ','MULTIPLE ESTIMATES * * *',/)");
  io::write(u.report, kRule);
  io::write(u.report, "(75X,'HETEROGENEITY CHI-2')");
  io::write(u.report, "('  EQ. DESCRIPTION',40X,4X,'R',7X,'N',6X,'USING R   USING Z      D.F.')");
  io::write(u.report, kRule);
  if (u.pooled == kNoUnit) return;
  io::write(u.pooled, "('  EQ. DESCRIPTION',40X,'R',7X,'N',4X,'SP. EFF.')");
  io::write(u.pooled, kRule);
}

// A group's line; when a pair could not be put on the z scale the line says
// how many pairs the z-scale sum holds.
void write_group(const HeterogeneityUnits& u,
                 const EstimatesTable& t,
                 int k,
                 const Heterogeneity& h) {
  const std::string n = io::fixed_field(t.n[k], 8, 2);
  if (h.all_on_z_scale()) {
    io::write(u.report, "(I5,1X,A,4X,F10.4,3A,I9)", t.group[k], t.description_of(k), t.r[k], n,
              chi_square_field(h.r_chi2), chi_square_field(h.z_chi2), h.pairs);
  } else {
    io::write(u.report, "(I5,1X,A,4X,F10.4,3A,I9,'  Z USES',I3,' OF',I3,' PAIRS')", t.group[k],
              t.description_of(k), t.r[k], n, chi_square_field(h.r_chi2),
              chi_square_field(h.z_chi2), h.pairs, h.z_pairs, h.pairs);
  }
  if (u.pooled == kNoUnit) return;
  io::write(u.pooled, "(I5,1X,A,F10.4,2A)", t.group[k], t.description_of(k), t.r[k], n,
            io::fixed_field(t.speff[k], 6, 2));
}

void write_footer(const HeterogeneityUnits& u, const Heterogeneity& total) {
  io::write(u.report, kRule);
  if (total.all_on_z_scale()) {
    io::write(u.report, "(/,' ','TOTAL HETEROGENEITY:',52X,2A,I9,/)",
              chi_square_field(total.r_chi2), chi_square_field(total.z_chi2), total.pairs);
  } else {
    io::write(u.report, "(/,' ','TOTAL HETEROGENEITY:',52X,2A,I9,'  Z USES',I4,' OF',I4,' PAIRS',/)",
              chi_square_field(total.r_chi2), chi_square_field(total.z_chi2), total.pairs,
              total.z_pairs, total.pairs);
  }
  io::write(u.report, kRule);
}

// Pools the later members of estimate k's group into k, pairwise in table
// order, and takes them out of every other group.
Heterogeneity pool_group(const EstimatesTable& t, int k) {
  Heterogeneity h;
  Estimate running{t.r[k], t.n[k]};
  for (int j = k + 1; j < t.count; ++j) {
    if (t.group[j] != t.group[k]) continue;
    PooledPair p = pool(running, {t.r[j], t.n[j]});
    // The next member is compared with the pool so far, not with the group's first estimate. Three
    // estimates a, b, c give the pairs (a, b) and (ab, c), so two degrees of freedom, and a group
    // of one gives none.
    running = p.pooled;
    add(h, p);
    // Only rows after k are changed, and k's own number must survive because the report line and
    // the returned group use it.
    t.group[j] = 0;
  }
  // The result replaces the group's first row, where write_group and keep_pooled_estimates look
  // for it. The extra value speff is not pooled: the row keeps that of its first estimate.
  t.r[k] = running.r;
  t.n[k] = running.n;
  return h;
}

// Closes the gaps left by merged rows and by rows that came with a group of 0 or less. Groups 3,
// 5, 3 are 3, 5, 0 after pooling, so two rows stay and the count becomes 2. As kept never exceeds
// k, a move cannot overwrite a row still to be looked at.
void keep_pooled_estimates(const EstimatesTable& t) {
  int kept = 0;
  for (int k = 0; k < t.count; ++k)
    if (t.group[k] > 0) t.move_estimate(k, kept++);
  t.count = kept;
}

}  // namespace

void check_heterogeneity_units(std::string_view routine, const HeterogeneityUnits& u) {
  // Two absent units are both kNoUnit and must not count as a clash. The two input units are not
  // compared with each other, since sharing one overwrites nothing.
  auto same = [](int a, int b) { return a != kNoUnit && a == b; };
  if (same(u.report, u.estimates)) refuse(routine, "THE REPORT UNIT IS THE ESTIMATES UNIT");
  if (same(u.pooled, u.estimates))
    refuse(routine, "THE POOLED-ESTIMATES UNIT IS THE ESTIMATES UNIT");
  if (same(u.report, u.descriptions)) refuse(routine, "THE REPORT UNIT IS THE DESCRIPTIONS UNIT");
  if (same(u.pooled, u.descriptions))
    refuse(routine, "THE POOLED-ESTIMATES UNIT IS THE DESCRIPTIONS UNIT");
  if (same(u.pooled, u.report)) refuse(routine, "THE POOLED-ESTIMATES UNIT IS THE REPORT UNIT");
}

void require_caller_units(std::string_view routine, std::initializer_list<int> units) {
  for (int unit : units)
    if (unit < 0) refuse(routine, "A UNIT NUMBER IS NEGATIVE");
}

PooledGroups pooljs(const HeterogeneityUnits& units) {
  check_heterogeneity_units("POOLJS", units);
  EstimatesTable t = estimates_table();
  check_table(t);
  if (units.descriptions != kNoUnit) read_descriptions(t, units.descriptions);
  if (units.pooled != kNoUnit) io::rewind(units.pooled);
  write_headers(units);
  PooledGroups pooled;
  for (int k = 0; k < t.count; ++k) {
    if (t.group[k] <= 0) continue;
    Heterogeneity h = pool_group(t, k);
    write_group(units, t, k, h);
    add(pooled.total, h);
    pooled.groups.push_back({t.group[k], h});
  }
  write_footer(units, pooled.total);
  if (units.pooled != kNoUnit) io::close(units.pooled);
  keep_pooled_estimates(t);
  return pooled;
}

}  // namespace loomkin::pooling

extern "C" void pooljs_(const std::int32_t* urep,
                        const std::int32_t* udesc,
                        const std::int32_t* upool) {
  using namespace loomkin;
  host::exported([&] {
    // This has to come before pooljs, which would take a caller's -1 as kNoUnit and quietly leave
    // out the descriptions or the pooled file.
    pooling::require_caller_units("POOLJS", {*urep, *udesc, *upool});
    pooling::pooljs({pooling::kNoUnit, *urep, *udesc, *upool});
  });
}
