/*
 * Runs rdcorr from a text of estimates to its two output files and checks what it read, reported
 * and left in the shared table. An estimate is four values (group, r, n and an extra value), read
 * list-directed, so it may run over several records. Oddities in the input become notes at the end
 * of the report, and the run stops with NO DATA when no estimate was read. The helper opens the
 * units, runs the routine, closes the units and then reads the files back, in that order.
 */
#include "pooling/estimates_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/stop.h"
#include "io/record_io.h"
#include "loomkin/pooling.h"
#include "pooling/estimates_table.h"
#include "support/test_support.h"

namespace loomkin::pooling {
namespace {

// The order is estimates, report, descriptions, pooled, the same as the arguments of rdcorr_.
constexpr HeterogeneityUnits kUnits{44, 41, 42, 43};

struct RdcorrRun {
  std::vector<std::string> report, pooled;
  std::string stop;  // stop text, "(none)" when rdcorr returned
};

RdcorrRun run_rdcorr(const std::string& estimates, HeterogeneityUnits units = kUnits) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "est.txt", estimates);
  // Three heading lines precede the first description, and group 1 is the one group described.
  test::write_file(dir / "desc.txt", "EQ  DESCRIPTION\n---\n\n   1     SIBLINGS\n");
  io::open(units.estimates, (dir / "est.txt").string(), io::OpenStatus::old_file);
  io::open(units.report, (dir / "report.txt").string(), io::OpenStatus::unknown);
  io::open(units.descriptions, (dir / "desc.txt").string(), io::OpenStatus::old_file);
  io::open(units.pooled, (dir / "pooled.txt").string(), io::OpenStatus::unknown);
  RdcorrRun run{{}, {}, "(none)"};
  try {
    rdcorr(units);
  } catch (const host::Stop& stop) {
    run.stop = stop.text();
  }
  // Closing comes after the catch, so a stopped run is closed too and its output can be read back
  // in full.
  io::close_all();
  run.report = test::read_lines(dir / "report.txt");
  run.pooled = test::read_lines(dir / "pooled.txt");
  return run;
}

std::string estimates_records(int count) {
  std::string text;
  // Each estimate gets its own group number, so nothing is pooled and the group count equals the
  // estimate count.
  for (int k = 1; k <= count; ++k) text += std::to_string(k) + " 0.5 10 0\n";
  return text;
}

TEST(Rdcorr, WorkedExampleFromAFileWithMembersApart) {
  RdcorrRun run = run_rdcorr("1 0.5 100 0.25\n2, 0.1, 5, 0\n1 0.3\n 100 0\n\n1 0.2 50 0\n");
  EXPECT_EQ(run.stop, "(none)");
  // A report has 11 fixed lines, one line per group and one per note: 11 + 2 + 1 = 14 here.
  ASSERT_EQ(run.report.size(), 14u);
  // The third estimate continues on the next record; the blank record is
  // only skipped.
  EXPECT_EQ(run.report[13], " NOTE: ESTIMATE 3 IS READ FROM RECORDS 3 TO 4");
  EXPECT_EQ(run.report[6].substr(0, 14), "    1 SIBLINGS");
  // Column 55 is where the figures start: 5 for the group number, 1 blank, 45 for the description
  // and 4 blanks.
  EXPECT_EQ(run.report[6].substr(55), "    0.3662  250.00     5.108     4.930        2");
  EXPECT_EQ(run.report[7].substr(55), "    0.1000    5.00     0.000     0.000        0");
  EXPECT_EQ(run.pooled.size(), 4u);
  EstimatesTable t = estimates_table();
  // Three estimates of group 1 and one of group 2 leave two table entries, the first with n 100 +
  // 100 + 50 = 250.
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.n[0], 250.0);
}

TEST(Rdcorr, ExportedRoutineTakesTheFourUnits) {
  auto dir = test::scratch_dir();
  test::write_file(dir / "est.txt", "1 0.5 100 0\n1 0.3 100 0\n");
  test::write_file(dir / "desc.txt", "");
  std::int32_t uest = 44, urep = 41, udesc = 42, upool = 43;
  io::open(uest, (dir / "est.txt").string(), io::OpenStatus::old_file);
  io::open(urep, (dir / "report.txt").string(), io::OpenStatus::unknown);
  io::open(udesc, (dir / "desc.txt").string(), io::OpenStatus::old_file);
  io::open(upool, (dir / "pooled.txt").string(), io::OpenStatus::unknown);
  rdcorr_(&uest, &urep, &udesc, &upool);
  io::close_all();
  auto report = test::read_lines(dir / "report.txt");
  ASSERT_EQ(report.size(), 12u);
  EXPECT_EQ(report[6].substr(55), "    0.4048  200.00     2.868     2.875        1");
  // The result must also be visible in the exported storage. The empty descriptions file gives the
  // group the placeholder text, which is 16 characters long.
  EXPECT_EQ(cordat1_.count, 1);
  EXPECT_EQ(std::string(corda2_.description[0], 16), "<NO DESCRIPTION>");
}

TEST(Rdcorr, EmptyFileWritesBothFilesThenStops) {
  // With no groups the report keeps its 11 fixed lines and the pooled file its 2 heading lines,
  // and both are written before the stop.
  RdcorrRun run = run_rdcorr("");
  EXPECT_EQ(run.stop, "NO DATA");
  ASSERT_EQ(run.report.size(), 11u);
  EXPECT_EQ(run.report[8],
            " TOTAL HETEROGENEITY:" + std::string(52, ' ') + "     0.000     0.000        0");
  EXPECT_EQ(run.pooled.size(), 2u);
}

TEST(Rdcorr, ReadingThatEndsEarlyIsNotedInTheReport) {
  struct Case {
    std::string estimates;
    std::string note;
  };
  // The table fills at 60, so record 61 is the one refused. A word in place of a number, a file
  // that ends after two of four values, and 1e999, which overflows a double, end the reading at
  // record 2. In that second case the good third record is not read, and since one estimate was
  // kept the run still completes.
  const Case cases[] = {
      {estimates_records(61) + "62 0.1 1 0\n",
       " READING STOPPED AT RECORD  61: THE TABLE HOLDS AT MOST 60 ESTIMATES;  60 ESTIMATES READ"},
      {"1 0.5 10 0\n1 0.4 ten 0\n1 0.3 10 0\n",
       " READING STOPPED AT RECORD   2: THE RECORD CANNOT BE READ;   1 ESTIMATES READ"},
      {"1 0.5 10 0\n1 0.4\n",
       " READING STOPPED AT RECORD   2: THE FILE ENDS INSIDE THE RECORD;   1 ESTIMATES READ"},
      {"1 0.5 10 0\n1 1e999 10 0\n",
       " READING STOPPED AT RECORD   2: A VALUE IS NOT A FINITE NUMBER;   1 ESTIMATES READ"},
  };
  for (const Case& c : cases) {
    RdcorrRun run = run_rdcorr(c.estimates);
    EXPECT_EQ(run.stop, "(none)");
    ASSERT_FALSE(run.report.empty());
    EXPECT_EQ(run.report.back(), c.note);
  }
  // The sixty estimates that fit are all reported, one group each.
  RdcorrRun full = run_rdcorr(estimates_records(61));
  EXPECT_EQ(full.pooled.size(), 62u);
  EXPECT_EQ(estimates_table().count, 60);
}

// An estimate whose values do not end at the end of a record is read as
// list-directed input reads it, with a note naming the records.
TEST(Rdcorr, EstimatesNotEndingWithTheirRecordAreNoted) {
  struct Case {
    std::string estimates;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      // A short record takes the next record's first number as its fourth.
      {"1 0.5 100 0\n1 0.3 100\n2 0.1 5 0\n",
       {" NOTE: ESTIMATE 2 IS READ FROM RECORDS 2 TO 3",
        " NOTE: RECORD 3 HOLDS 3 VALUE(S) AFTER ESTIMATE 2 THAT ARE NOT READ"}},
      {"1 0.5 100 0 7\n", {" NOTE: RECORD 1 HOLDS 1 VALUE(S) AFTER ESTIMATE 1 THAT ARE NOT READ"}},
      {"1\n0.5\n100\n0\n1 0.3 100 0\r\n", {" NOTE: ESTIMATE 1 IS READ FROM RECORDS 1 TO 4"}},
      {"1 0.5 100 0\n\n  \n1 0.3 100 0\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.estimates);
    RdcorrRun run = run_rdcorr(c.estimates);
    EXPECT_EQ(run.stop, "(none)");
    // The fixed 11 lines plus the notes are a lower bound, because the group lines come on top.
    ASSERT_GE(run.report.size(), 11u + c.notes.size());
    // The notes follow the report's last rule.
    const auto notes_start = run.report.end() - static_cast<long>(c.notes.size());
    EXPECT_EQ(std::vector<std::string>(notes_start, run.report.end()), c.notes);
    // Finding the rule directly before the expected notes shows that no further note was written.
    EXPECT_EQ(*(notes_start - 1), " " + std::string(102, '*'));
  }
  // The reading itself is unchanged: the short record's estimate took the
  // next record's group number as its extra value.
  run_rdcorr(cases[0].estimates);
  const EstimatesTable t = estimates_table();
  // Group 2 does not appear, because its number was used up as the fourth value of the second
  // estimate. The 2 is not kept either: the group holds the extra value of its first estimate,
  // which is 0.
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ(t.n[0], 200.0);
  EXPECT_EQ(t.speff[0], 0.0);
}

TEST(Rdcorr, NothingReadableStopsAfterTheNote) {
  RdcorrRun run = run_rdcorr("x 0.5 10 0\n");
  EXPECT_EQ(run.stop, "NO DATA");
  // The note is the last line of the report although the run stops, so the report must be complete
  // before the stop is raised.
  EXPECT_EQ(run.report.back(),
            " READING STOPPED AT RECORD   1: THE RECORD CANNOT BE READ;   0 ESTIMATES READ");
}

TEST(Rdcorr, OutputUnitEqualToAnInputUnitIsRefusedBeforeReading) {
  // In turn the report shares the estimates unit, the pooled file shares the estimates unit, and
  // the report shares the descriptions unit.
  const HeterogeneityUnits shared[] = {{44, 44, 42, 43}, {44, 41, 42, 44}, {44, 42, 42, 43}};
  for (const HeterogeneityUnits& u : shared) {
    // The count 5 is a marker: assigning through the returned object changes the shared table, so
    // a later read shows whether rdcorr altered it.
    estimates_table().count = 5;
    std::int32_t uest = u.estimates, urep = u.report, udesc = u.descriptions, upool = u.pooled;
    EXPECT_THROW(rdcorr({uest, urep, udesc, upool}), host::Stop);
    EXPECT_EQ(estimates_table().count, 5);  // the table was not touched
  }
}

}  // namespace
}  // namespace loomkin::pooling
