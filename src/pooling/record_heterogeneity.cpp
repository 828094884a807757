/*
 * Carries a heterogeneity test from run records to a printed report. The estimates are read into a
 * list and copied to the estimates table, through which they reach pooljs, whose arguments are
 * only unit numbers. The table must therefore be filled before the pooling. The list itself is
 * kept to print the estimates used, and the pooled result supplies the chi-squares of the p-value
 * table.
 */
#include "pooling/record_heterogeneity.h"

#include <cstdio>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "models/chi_square.h"
#include "pooling/distinct_files.h"
#include "pooling/estimates_table.h"
#include "pooling/heterogeneity_report.h"

namespace loomkin::pooling {
namespace {

constexpr int kReportUnit = 33;
constexpr std::string_view kRule = "(1X,102('*'))";

void fill_table(const std::vector<RecordEstimate>& estimates) {
  // The size is checked before the table is touched: 4 records with 15 names just fit, 4 with 16
  // make 64 and stop. The message spells out the limit, so it has to change together with
  // kMaxEstimates.
  if (estimates.size() > static_cast<std::size_t>(kMaxEstimates))
    host::stop("HETERO: " + std::to_string(estimates.size()) +
               " ESTIMATES (RUNS TIMES NAMES): THE TABLE HOLDS AT MOST 60");
  EstimatesTable t = estimates_table();
  t.count = 0;
  for (const RecordEstimate& e : estimates) {
    // Slots count from 0 while the groups stored in them count from 1.
    const int k = t.count++;
    t.group[k] = e.group;
    t.r[k] = e.estimate;
    t.n[k] = e.sample_size;
    t.speff[k] = 0;
    t.set_description(k, e.name);
  }
}

void write_estimates_used(int unit, const std::vector<RecordEstimate>& estimates) {
  io::write(unit, "(/,' ','ESTIMATES FROM THE RUN RECORDS')");
  io::write(unit, kRule);
  io::write(unit,
            "('  RUN  ANALYSIS  PARAMETER',3X,'ESTIMATE',3X,'STANDARD ERROR',3X,'SAMPLE SIZE',"
            "3X,'RECORD')");
  io::write(unit, kRule);
  for (const RecordEstimate& e : estimates)
    io::write(unit, "(I5,I10,2X,A3,F17.5,F17.5,F14.1,3X,A)", e.run, e.analysis, e.name,
              e.estimate, e.standard_error, e.sample_size, e.record);
  io::write(unit, kRule);
}

// P(chi-square(df) > x) as printed: blank when there are no degrees of freedom.
std::string p_value_text(double x, int df) {
  // The ten blanks fill the A10 field a number would take. A chi-square of 3.841 on 1 degree of
  // freedom prints as 0.0500 after four blanks.
  if (df <= 0) return std::string(10, ' ');
  char text[32];
  std::snprintf(text, sizeof text, "%10.4f", models::chi_square_survival(x, df));
  return text;
}

// One line of the p-value table: the leading items under `lead_format`, then
// both chi-squares with their degrees of freedom and p-values.
template <class... Lead>
void write_p_values_line(int unit,
                         std::string_view lead_format,
                         const Heterogeneity& h,
                         const Lead&... lead) {
  // The leading format opens the parenthesis and ends in a comma; this part closes it. Both
  // callers' leads are 22 columns wide (5+1+3+13 and 1+5+16), which keeps the total under the
  // group lines.
  io::write(unit, std::string(lead_format) + "F10.3,I6,A10,F12.3,I6,A10)", lead..., h.r_chi2,
            h.pairs, p_value_text(h.r_chi2, h.pairs), h.z_chi2, h.z_pairs,
            p_value_text(h.z_chi2, h.z_pairs));
}

void write_p_values(int unit, const PooledGroups& pooled, const std::vector<std::string>& names) {
  io::write(unit, "(/,' ','P-VALUES OF THE HETEROGENEITY CHI-2')");
  io::write(unit, kRule);
  io::write(unit, "('  EQ. PARAMETER',10X,'USING R  D.F.   P-VALUE     USING Z  D.F.   P-VALUE')");
  io::write(unit, kRule);
  // Groups were numbered by the place of the name in the selection, so group 1 is names[0].
  for (const PooledGroup& g : pooled.groups)
    write_p_values_line(unit, "(I5,1X,A3,13X,", g.heterogeneity, g.group,
                        names[static_cast<std::size_t>(g.group - 1)]);
  io::write(unit, kRule);
  write_p_values_line(unit, "(1X,'TOTAL',16X,", pooled.total);
  io::write(unit, kRule);
}

}  // namespace

void run_record_heterogeneity(const RecordSelection& selection, const std::string& report) {
  std::vector<NamedFile> inputs;
  for (const std::string& record : selection.records) inputs.push_back({"RUN RECORD", record});
  const NamedFile output{"REPORT FILE", report};
  // This check comes before the report is opened, so that the output cannot overwrite one of its
  // own inputs.
  check_distinct_files("HETERO", inputs, std::span(&output, 1));
  const std::vector<RecordEstimate> estimates = read_record_estimates(selection);
  fill_table(estimates);
  // Opening waits until the records are read and the table is filled, so a refused record leaves
  // an existing report file untouched. pooljs writes to this unit and needs it open.
  io::open(kReportUnit, report, io::OpenStatus::unknown);
  const PooledGroups pooled = pooljs({kNoUnit, kReportUnit, kNoUnit, kNoUnit});
  write_estimates_used(kReportUnit, estimates);
  write_p_values(kReportUnit, pooled, selection.names);
  io::close(kReportUnit);
}

}  // namespace loomkin::pooling
