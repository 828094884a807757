// The JSON document of a run: valid under the schema, and saying what the
// terse report says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run_record_support.h"

namespace loomkin {
namespace {

using nlohmann::json;

// Works on a copy so that a run writes its reports beside the copied inputs and not among the
// examples. copy_file throws when the target exists, so each call needs a directory that does not
// yet hold these files.
std::filesystem::path copy_example(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(LOOMKIN_EXAMPLES))
    std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
  return dir;
}

// The data step and the family summary of a document against the report.
void expect_summary_as_printed(const json& doc, const std::vector<std::string>& terse) {
  const json& data = doc["data"];
  // Word 0 after a label is the equals sign and word 1 the number, as in "NO. OF FAMILIES    =
  // 6000"; at() throws if the report has no such number.
  auto count = [&](const std::string& label) { return std::stoi(test::printed_after(terse, label).at(1)); };
  EXPECT_EQ(data["records"], count(" TOTAL INPUT RECORDS"));
  EXPECT_EQ(data["rejected_blank_check"], count("              BLANK CHECK"));
  EXPECT_EQ(data["rejected_transformation"], count("              TRANSFORMATION"));
  EXPECT_EQ(data["missing_fields"], count("          MISSING FIELDS"));
  EXPECT_EQ(data["processed"], count("          PROCESSED RECORDS"));
  EXPECT_EQ(data["families"], count("          NO. OF FAMILIES"));

  const json& s = doc["family_summary"];
  const auto means = test::printed_after(terse, " MEAN:");
  const auto variances = test::printed_after(terse, " VARIANCE:");
  const auto observations = test::printed_after(terse, " NO. OBS.:");
  const auto maxima = test::printed_after(terse, " MAX / FAM:");
  ASSERT_EQ(means.size(), 6u);
  for (std::size_t v = 0; v < 6; ++v) {
    test::expect_prints_as(s["mean"][v], means[v], "mean");
    test::expect_prints_as(s["variance"][v], variances[v], "variance");
    EXPECT_EQ(s["observations"][v], std::stoi(observations[v]));
    EXPECT_EQ(s["max_per_family"][v], std::stoi(maxima[v]));
  }
  // Both tables: row b holds entries (1..b, b).
  const std::vector<std::string> labels{"PF", "IF", "PM", "IM", "PC", "IC"};
  for (const auto& [title, key] : {std::pair{"APPROXIMATE CORRELATIONS", "correlations"},
                                   std::pair{"APPROXIMATE SAMPLE SIZES", "sample_sizes"}}) {
    // The two tables use the same row labels, so the search for a row starts at the title of its
    // own table. If the title is missing, the index ends at the size of the report and no row can
    // be found from there.
    std::size_t at = 0;
    while (at < terse.size() && terse[at].find(title) == std::string::npos) ++at;
    for (std::size_t b = 0; b < 6; ++b) {
      const auto row = test::printed_after(terse, std::string(19, ' ') + labels[b], at);
      // The report prints the lower triangle with its diagonal: row PM, b = 2, has the three
      // entries for PF, IF and PM. The document holds the full matrix, so each printed entry is
      // checked against the element and its mirror image must be equal.
      ASSERT_EQ(row.size(), b + 1) << title;
      for (std::size_t a = 0; a <= b; ++a) {
        EXPECT_EQ(s[key][a][b], s[key][b][a]);
        // The key is a const char*, so it is made a string first; a bare == would compare
        // pointers. Correlations are printed as rounded decimals, sample sizes as whole numbers
        // that can be compared exactly.
        if (std::string(key) == "correlations")
          test::expect_prints_as(s[key][a][b], row[a], key);
        else
          EXPECT_EQ(s[key][a][b], std::stoi(row[a]));
      }
    }
  }
}

TEST(RunRecordJson, BundledExampleIsValidAndSaysWhatItsReportSays) {
  for (const std::string program : {"3a", "3b"}) {
    // One directory per program, because the second copy of the examples would otherwise meet the
    // files of the first.
    auto dir = copy_example(test::scratch_dir() / program);
    const auto run = test::run_recorded(dir, program, "nuclear.job", "nuclear.dat");
    ASSERT_EQ(run.command.status, 0) << run.command.err;
    const auto valid = test::validate_against_schema(dir / "run.json");
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    const json& doc = run.document;
    EXPECT_EQ(doc["program"], program == "3a" ? "LOOM-3A" : "LOOM-3B");
    EXPECT_EQ(doc["complete"], true);
    EXPECT_TRUE(doc["stop"].is_null());
    EXPECT_EQ(doc["files"]["job"], "nuclear.job");
    EXPECT_EQ(doc["files"]["prolix"], "prolix.txt");
    expect_summary_as_printed(doc, run.terse);
  }
}

TEST(RunRecordJson, SchemaRefusesADocumentThatBreaksIt) {
  auto dir = test::scratch_dir();
  copy_example(dir);
  const auto run = test::run_recorded(dir, "3a", "nuclear.job", "nuclear.dat");
  ASSERT_EQ(run.command.status, 0) << run.command.err;
  json broken = run.document;
  // Three faults of different kinds at different depths: a string for a boolean, a list of six
  // shortened to five, and a number turned into text inside a nested matrix. The checks below want
  // each of them reported, so a validator that gives up at the first error fails this test.
  broken["complete"] = "yes";
  broken["family_summary"]["mean"].erase(0);
  broken["analyses"][0]["fit"]["vcov"]["matrix"][0][0] = "0.011";
  test::write_file(dir / "broken.json", broken.dump());
  const auto valid = test::validate_against_schema(dir / "broken.json");
  EXPECT_EQ(valid.status, 1);
  EXPECT_NE(valid.out.find("complete"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("family_summary/mean"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("analyses/0/fit/vcov"), std::string::npos) << valid.out;
}

TEST(RunRecordJson, StoppedRunKeepsWhatWasDoneAndIsMarkedIncomplete) {
  struct Case {
    const char* job;
    const char* data;
    bool data_read;
    const char* reason;
  };
  const Case cases[] = {
      // A faulty data description: nothing read.
      {"FM (F4.0,1X,I1,1X,F6.2 ID PO PH\n<EOF>\nIT (ALL)\n<EOF>\n", "   1 1  10.20\n", false,
       "LOOM-3A: ERROR IN JOB FILE: LINE 1 OF job.txt: ** ERROR IN \"FM\" CARD ** -- SEE THE "
       "TERSE REPORT terse.txt"},
      // No family in the data: the counts are there, the summary is not.
      {"FM (F4.0,1X,I1,1X,F6.2) ID PO PH\n<EOF>\nIT (ALL)\n<EOF>\n", "", true, "NO DATA"},
  };
  for (const Case& c : cases) {
    auto dir = test::scratch_dir();
    test::write_file(dir / "job.txt", c.job);
    test::write_file(dir / "data.txt", c.data);
    const auto run = test::run_recorded(dir, "3a", "job.txt", "data.txt");
    EXPECT_EQ(run.command.status, 1);
    const json& doc = run.document;
    // Stops the test here when the run left no document, since the lookups below need an object.
    ASSERT_TRUE(doc.is_object()) << "no document";
    EXPECT_EQ(doc["complete"], false);
    EXPECT_EQ(doc["stop"]["reason"], c.reason);
    // The data section is null exactly when the stop came before the data were read; an empty data
    // file still yields a section, with zero records.
    EXPECT_EQ(doc["data"].is_null(), !c.data_read);
    EXPECT_TRUE(doc["family_summary"].is_null());
    EXPECT_TRUE(doc["analyses"].empty());
    if (c.data_read) {
      EXPECT_EQ(doc["data"]["records"], 0);
    }
    // An incomplete document must satisfy the same schema as a complete one, so the schema has to
    // allow null for the parts not reached.
    const auto valid = test::validate_against_schema(dir / "run.json");
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
}

TEST(RunRecordJson, StopInTheCardsOfAnAnalysisKeepsTheAnalysesBeforeIt) {
  auto dir = test::scratch_dir();
  // The first analysis is sound and gets fitted; the second breaks in the continuation line of its
  // PA card, where VPF lacks its "=".
  test::write_file(dir / "job.txt",
                   "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n"
                   "CC  first\nIT (UPF, VPF)\nCC  second, faulty\nPA (UPF=10.0,\n"
                   "    VPF 2.0)\nIT (UPF)\n<EOF>\n");
  const auto data = std::filesystem::path(LOOMKIN_TEST_DATA) / "run_record" / "families.dat";
  const auto run = test::run_recorded(dir, "3a", "job.txt", data.string());
  EXPECT_EQ(run.command.status, 1);
  const json& doc = run.document;
  ASSERT_TRUE(doc.is_object()) << "no document";
  EXPECT_EQ(doc["complete"], false);
  // Column 9 is where the "=" was expected: four blanks, VPF in columns 5 to 7, a blank in 8, then
  // the 2 of "2.0" in 9.
  EXPECT_EQ(doc["stop"]["reason"],
            "ERROR IN JOB FILE: \"=\" EXPECTED AFTER PARAMETER NAME AT COLUMN 9 OF THE CARD "
            "\"    VPF 2.0)\" -- SEE THE TERSE REPORT terse.txt");
  EXPECT_EQ(doc["data"]["families"], 40);
  const json& analyses = doc["analyses"];
  // The faulty analysis is recorded too, with the cards read so far but without options or
  // parameters. Its IT card comes after the fault and so is not among the cards.
  ASSERT_EQ(analyses.size(), 2u);
  EXPECT_EQ(analyses[0]["fitted"], true);
  EXPECT_EQ(analyses[0]["cards"], json({"CC  first", "IT (UPF, VPF)"}));
  EXPECT_EQ(analyses[1]["number"], 2);
  EXPECT_EQ(analyses[1]["fitted"], false);
  EXPECT_TRUE(analyses[1]["options"].is_null());
  EXPECT_TRUE(analyses[1]["parameters"].empty());
  EXPECT_EQ(analyses[1]["cards"],
            json({"CC  second, faulty", "PA (UPF=10.0,", "    VPF 2.0)"}));
  // A ratio needs two fitted analyses, and only the first was fitted.
  EXPECT_TRUE(doc["likelihood_ratio_tests"]["entries"].empty());
  const auto valid = test::validate_against_schema(dir / "run.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

TEST(RunRecordJson, Model3bAnalysisNamingAllIsReadButNotFitted) {
  auto dir = test::scratch_dir();
  // The second <EOF> closes an empty LOOM-3A section. LOOM-3B takes its analyses from the section
  // after that one, so without this card it would find none of those meant for it.
  test::write_file(dir / "job.txt",
                   "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN\n<EOF>\n<EOF>\n"
                   "CC  ALL means nothing for LOOM-3B\nIT (ALL)\nIT (H)\n<EOF>\n");
  const auto data = std::filesystem::path(LOOMKIN_TEST_DATA) / "run_record" / "families.dat";
  const auto run = test::run_recorded(dir, "3b", "job.txt", data.string());
  // Ending at an analysis that names ALL is a normal end, not a stop: the status is 0 and the
  // document is complete, although nothing was fitted and the IT (H) card leaves no analysis
  // behind.
  EXPECT_EQ(run.command.status, 0) << run.command.err;
  const json& doc = run.document;
  EXPECT_EQ(doc["complete"], true);
  ASSERT_EQ(doc["analyses"].size(), 1u);  // the run ends there
  const json& a = doc["analyses"][0];
  EXPECT_EQ(a["fitted"], false);
  EXPECT_EQ(a["cards"], json({"CC  ALL means nothing for LOOM-3B", "IT (ALL)"}));
  EXPECT_EQ(a["options"]["inlc"], 1);
  // Unlike an analysis whose cards are faulty, this one was read to its end, so its options and
  // parameters are recorded and only the fit is null.
  EXPECT_EQ(a["parameters"].size(), 26u);
  EXPECT_TRUE(a["fit"].is_null());
  const auto valid = test::validate_against_schema(dir / "run.json");
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
}

}  // namespace
}  // namespace loomkin
