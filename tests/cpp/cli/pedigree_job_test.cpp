// Jobs on pedigree files, run as a user runs them: simulated families written
// role-coded and as a pedigree (shuffled, random IDs) give the same fits; a
// hand-worked three-generation pedigree gives its nuclear families and
// counts; faulty pedigrees stop naming the file, the line and the person.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace loomkin::cli {
namespace {

// The relative file names in `arguments` are resolved in `dir`: the tests write their inputs there
// before the call and read the reports back from there after it.
test::CommandResult run_cli(const std::string& arguments, const std::filesystem::path& dir) {
  return test::run_command(std::string(LOOMKIN_CLI) + " " + arguments, dir);
}

// A job of `card` alone (no analyses) on `data`, in a fresh directory `name`:
// the run, and its directory for the reports.
test::CommandResult data_step(const std::string& name,
                              const std::string& card,
                              const std::string& data,
                              std::filesystem::path& dir) {
  // The loop over refused cases passes one `name` many times. `create_directories` does not fail
  // on a directory that exists, and the two writes below set the job and the data anew for each
  // call.
  dir = test::scratch_dir() / name;
  std::filesystem::create_directories(dir);
  // The first <EOF> ends the data cards and the next two follow at once, so the place where
  // analyses would stand is empty. The program then reads and counts the data but fits nothing.
  test::write_file(dir / "job.txt", card + "\n<EOF>\n<EOF>\n<EOF>\n");
  test::write_file(dir / "ped.txt", data);
  // The callers depend on these names: they parse run.json, search terse.txt, and expect error
  // messages to begin with "ped.txt, ".
  return run_cli("3a job.txt ped.txt terse.txt prolix.txt --json run.json", dir);
}

// Runs one program on one job and returns its parsed JSON record. The record is named after
// program and data file, such as 3a-s.dat.json, so fits sharing a directory keep separate records,
// while terse.txt and prolix.txt share one name between runs.
nlohmann::json fit(const std::filesystem::path& dir,
                   const char* program,
                   const std::string& job,
                   const std::string& data) {
  const std::string json = std::string(program) + "-" + data + ".json";
  const test::CommandResult run = run_cli(
      std::string(program) + " " + job + " " + data + " terse.txt prolix.txt --json " + json, dir);
  // This is EXPECT_ because gtest's ASSERT_ macros need a function returning void. After a failed
  // run the code therefore still goes on to read the record.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return nlohmann::json::parse(test::read_file(dir / json));
}

// Analyses and parameters are paired by position, so both records must list them in the same
// order. A failing ASSERT_ leaves this function but not the test that called it, which goes on
// with its own checks.
void expect_same_fits(const nlohmann::json& a, const nlohmann::json& b) {
  // Equal lengths are required before indexing: [] on a const json checks neither array bounds nor
  // missing keys, so `b` must have an element for each k.
  ASSERT_EQ(a["analyses"].size(), b["analyses"].size());
  // Two records without analyses would have equal sizes and pass with nothing compared.
  ASSERT_FALSE(a["analyses"].empty());
  for (std::size_t k = 0; k < a["analyses"].size(); ++k) {
    const nlohmann::json& x = a["analyses"][k];
    const nlohmann::json& y = b["analyses"][k];
    SCOPED_TRACE("analysis " + std::to_string(k + 1));
    ASSERT_TRUE(x["fit"]["converged"].get<bool>());
    // This tolerance can be tighter than the one for the estimates: near the optimum a shift of
    // 1e-8 in a parameter changes -2 ln L by something of the order of 1e-16 times the curvature.
    EXPECT_NEAR(x["fit"]["minus_2_ln_l"].get<double>(), y["fit"]["minus_2_ln_l"].get<double>(),
                1e-9);
    ASSERT_EQ(x["parameters"].size(), y["parameters"].size());
    // The families come in another order, so the sums over them differ in
    // their last bits and the two fits take slightly different paths to
    // the optimum, where -2 ln L is flat to second order.
    for (std::size_t p = 0; p < x["parameters"].size(); ++p)
      EXPECT_NEAR(x["parameters"][p]["estimate"].get<double>(),
                  y["parameters"][p]["estimate"].get<double>(), 1e-8)
          << x["parameters"][p]["name"];
  }
}

// One simulate run writes both codings, so s.dat and s.ped.csv hold the same families and
// differences between the fits come from how they are read. Both programs are tried on the same
// files.
TEST(PedigreeJob, ARoleCodedFileAndItsShuffledPedigreeGiveTheSameFits) {
  const auto dir = test::scratch_dir() / "csv";
  std::filesystem::create_directories(dir);
  // The ranges feed the checks below: 0:4 children allows couples without any, and 5% missing
  // values give both readers blanks to count. The fixed seed keeps the sample the same from run to
  // run.
  const test::CommandResult simulated = run_cli(
      "simulate --out s --model 3b --families 300 --children 0:4 --missing 0.05 --seed 7 "
      "--pedigree csv", dir);
  ASSERT_EQ(simulated.status, 0) << simulated.err;
  const std::vector<std::string> lines = test::read_lines(dir / "s.ped.csv");
  // The header is checked first because the count of persons below is the number of lines less
  // this one.
  ASSERT_EQ(lines.front(), "fid,iid,pat,mat,sex,spouse,ph,in");
  for (const char* program : {"3a", "3b"}) {
    SCOPED_TRACE(program);
    const nlohmann::json role_coded = fit(dir, program, "s.job", "s.dat");
    const nlohmann::json pedigree = fit(dir, program, "s.ped.job", "s.ped.csv");
    expect_same_fits(role_coded, pedigree);
    const nlohmann::json& counts = pedigree["data"]["pedigree"];
    EXPECT_EQ(counts["persons"], lines.size() - 1);
    EXPECT_EQ(counts["nuclear_families"], 300);
    // Simulated families stand alone, so nobody is a child in one and a parent in another. The
    // hand-worked pedigree further down covers that case.
    EXPECT_EQ(counts["persons_in_several_families"], 0);
    EXPECT_GT(counts["couples_without_children"], 0);
    EXPECT_EQ(pedigree["data"]["families"], role_coded["data"]["families"]);
    EXPECT_EQ(pedigree["data"]["missing_fields"], role_coded["data"]["missing_fields"]);
  }
}

// The nuclear families are numbered 1, 2, ...: the 999th is a family like any
// other, not the missing-value code.
TEST(PedigreeJob, EveryFamilyOfALargePedigreeIsRead) {
  const auto dir = test::scratch_dir() / "large";
  std::filesystem::create_directories(dir);
  // 1200 families take the numbering well past 999. With at least one child each and nothing
  // missing, no family has a reason to drop out, so both counts below must be exactly 1200.
  ASSERT_EQ(run_cli("simulate --out s --families 1200 --children 1:2 --missing 0 --seed 5 "
                    "--pedigree csv",
                    dir)
                .status,
            0);
  // A job with the FM card and no analyses is enough here, since the test concerns reading and not
  // fitting.
  test::write_file(dir / "data.job", "FM (PEDIGREE) ID PO PH IN\n<EOF>\n<EOF>\n<EOF>\n");
  const test::CommandResult run =
      run_cli("3a data.job s.ped.csv terse.txt prolix.txt --json run.json", dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const nlohmann::json record = nlohmann::json::parse(test::read_file(dir / "run.json"));
  EXPECT_EQ(record["data"]["pedigree"]["nuclear_families"], 1200);
  EXPECT_EQ(record["data"]["families"], 1200);
  EXPECT_EQ(test::read_file(dir / "terse.txt").find("EQUAL TO 999"), std::string::npos);
}

// A .fam file has a single phenotype column, so the role-coded side must also be fitted on PH
// alone. The test rewrites the FM card of the .fam job and leaves its analysis as it is, so both
// fits ask for the same model.
TEST(PedigreeJob, AFamFileGivesTheFitOfItsPhenotypes) {
  const auto dir = test::scratch_dir() / "fam";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(run_cli("simulate --out s --families 200 --missing 0.1 --seed 3 --pedigree fam", dir)
                .status,
            0);
  // The fixed-column data under the .fam job's analysis, their IN not read.
  std::string job = test::read_file(dir / "s.ped.job");
  const std::string card = "FM (FAM) ID PO PH";
  // If the card were not found, `replace` would be given npos and throw; stopping here gives a
  // clear failure instead.
  ASSERT_NE(job.find(card), std::string::npos);
  // The format puts ID in columns 1-6, PO in column 8 and PH in columns 10-21, with one column
  // skipped between them.
  job.replace(job.find(card), card.size(), "FM (F6.0,1X,F1.0,1X,F12.5) ID PO PH");
  test::write_file(dir / "fixed.job", job);
  const std::string fam = test::read_file(dir / "s.fam");
  EXPECT_NE(fam.find(" -9\n"), std::string::npos);  // missing phenotypes
  // The two calls to `fit` may run in either order, as C++ leaves the order of arguments open.
  // Each parses its own record before returning, so the order does not matter.
  expect_same_fits(fit(dir, "3a", "fixed.job", "s.dat"), fit(dir, "3a", "s.ped.job", "s.fam"));
}

// The hand-worked pedigree of the derivation's test, as a file: three
// generations in A (c1's children by two wives, c2 married to h1 without
// children, d1's child with an unknown mother, x1 alone), and B.
constexpr const char* kThreeGenerations =
    "\xEF\xBB\xBF" "FID,IID,PAT,MAT,SEX,SPOUSE,PH\r\n"
    "A,g1f,0,0,1,,1.5\r\n"
    "A,g1m,0,0,2,,2.5\r\n"
    "A,c1,g1f,g1m,1,,3.5\r\n"
    "A,c2,g1f,g1m,2,h1,4.5\r\n"
    "A,w1,0,0,2,,5.5\r\n"
    "A,w2,0,0,2,,6.5\r\n"
    "A,h1,0,0,1,,7.5\r\n"
    "A,d1,c1,w1,1,,8.5\r\n"
    "A,d3,c1,w2,2,,NA\r\n"
    "A,d2,c1,w1,2,,10.5\r\n"
    "A,e1,d1,0,1,,11.5\r\n"
    "A,x1,0,0,0,,12.5\r\n"
    "B,c1,0,0,0,,13.5\r\n"
    "B,m,NA,.,2,,14.5\r\n"
    "B,k,c1,m,0,,15.5\r\n";

TEST(PedigreeJob, AThreeGenerationPedigreeGivesItsFamiliesAndCounts) {
  std::filesystem::path dir;
  const test::CommandResult run =
      data_step("three", "FM (PEDIGREE) ID PO PH", kThreeGenerations, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const nlohmann::json data = nlohmann::json::parse(test::read_file(dir / "run.json"))["data"];
  const nlohmann::json& p = data["pedigree"];
  EXPECT_EQ(p["persons"], 15);
  // Five families have children and the sixth is the couple h1 and c2, known from c2's SPOUSE
  // field.
  EXPECT_EQ(p["nuclear_families"], 6);
  // In A, c1 is in families 1, 2 and 3, c2 in 1 and 6, and d1 in 2 and 4. The c1 of B is another
  // person, because an IID identifies someone only within its FID.
  EXPECT_EQ(p["persons_in_several_families"], 3);
  EXPECT_EQ(p["couples_without_children"], 1);
  EXPECT_EQ(p["persons_in_no_family"], 1);
  EXPECT_EQ(p["children_one_parent_unknown"], 1);
  EXPECT_EQ(p["persons_dropped"], 1);  // d3, whose PH is missing
  // The comparison depends on order. Families with children come in the file order of their first
  // child (c1, d1, d3, e1, k), and the childless couple follows, even after B's family. d3 stays
  // listed although its phenotype is missing.
  const nlohmann::json families = nlohmann::json::parse(R"([
    {"id": 1, "fid": "A", "father": "g1f", "mother": "g1m", "children": ["c1", "c2"]},
    {"id": 2, "fid": "A", "father": "c1", "mother": "w1", "children": ["d1", "d2"]},
    {"id": 3, "fid": "A", "father": "c1", "mother": "w2", "children": ["d3"]},
    {"id": 4, "fid": "A", "father": "d1", "mother": null, "children": ["e1"]},
    {"id": 5, "fid": "B", "father": "c1", "mother": "m", "children": ["k"]},
    {"id": 6, "fid": "A", "father": "h1", "mother": "c2", "children": []}])");
  EXPECT_EQ(p["families"], families);
  // Records: 4, 4, 3 (d3 blank), 2, 3 and the couple's 2.
  EXPECT_EQ(data["records"], 18);
  // The one rejected record is d3's. Family 3 keeps its parents c1 and w2, so the number of
  // families stays 6.
  EXPECT_EQ(data["rejected_blank_check"], 1);
  EXPECT_EQ(data["families"], 6);
  const std::string terse = test::read_file(dir / "terse.txt");
  // The newline added to each text makes the count end its line, so a longer number or trailing
  // words would not match.
  for (const char* line : {" PERSONS IN THE PEDIGREE     =     15",
                           "          NUCLEAR FAMILIES FORMED        =      6",
                           "          PERSONS IN SEVERAL FAMILIES    =      3",
                           "          COUPLES WITHOUT CHILDREN       =      1",
                           "          PERSONS IN NO FAMILY           =      1",
                           "          CHILDREN WITH A PARENT UNKNOWN =      1",
                           "          PERSONS DROPPED                =      1",
                           " ** WARNING: 3 PERSONS ARE IN MORE THAN ONE NUCLEAR FAMILY **"})
    EXPECT_NE(terse.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << terse;
  EXPECT_NE(run.out.find("LOOMKIN: WARNING: 3 PERSONS ARE IN MORE THAN ONE NUCLEAR FAMILY"),
            std::string::npos)
      << run.out;
}

// One faulty input and its refusal. `what` only labels the case in a failure, while `data` becomes
// the whole of ped.txt, so line numbers in `message` count from its first line.
struct Refused {
  const char* what;
  const char* card;
  const char* data;
  const char* message;  // after "ped.txt, "
};

TEST(PedigreeJob, FaultyPedigreesStopNamingTheLineAndThePerson) {
  const Refused cases[] = {
      {"a father whose sex is female", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,2,1\nA,b,0,0,2,2\nA,c,a,b,1,3\n",
       "LINE 2: FAMILY 'A', PERSON 'a': FATHER OF 'c' BUT SEX SAYS FEMALE"},
      {"a cycle", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,b,0,1,1\nA,b,a,0,1,2\n",
       "LINE 2: FAMILY 'A', PERSON 'a': IS THEIR OWN ANCESTOR"},
      {"a parent not in the family", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,1,1\nB,c,a,0,1,3\n",
       "LINE 3: FAMILY 'B', PERSON 'c': THE FATHER 'a' IS NOT AN IID OF THE FAMILY (AN UNKNOWN "
       "PARENT IS 0)"},
      {"a duplicate IID", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,1,1\n\nA,a,0,0,1,2\n",
       "LINE 4: FAMILY 'A', PERSON 'a': THE IID IS LISTED TWICE IN THE FAMILY"},
      {"a missing pedigree column", "FM (PEDIGREE) ID PO PH",
       "famid,IID,PAT,MAT,SEX,PH\n",
       "LINE 1 (THE HEADER): NO COLUMN IS NAMED FID; THE COLUMNS ARE: famid, IID, PAT, MAT, SEX, PH"},
      {"a missing trait column", "FM (PEDIGREE) ID PO PH IN",
       "FID,IID,PAT,MAT,SEX,PH\n",
       "LINE 1 (THE HEADER): NO COLUMN IS NAMED IN; THE COLUMNS ARE: FID, IID, PAT, MAT, SEX, PH"},
      {"a quote left open", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,\"a,0,0,1,1\n",
       "LINE 2, COLUMN 2 (CHARACTER 3): THE FILE ENDS INSIDE THIS QUOTED FIELD (A QUOTE IS NOT "
       "CLOSED)"},
      {"a short line", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,1\n", "LINE 2 HAS 5 FIELDS WHERE THE HEADER HAS 6"},
      {"a bad sex code", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,male,1\n",
       "LINE 2, COLUMN 5 (SEX): 'male' IS NOT A SEX CODE (1 OR M MALE, 2 OR F FEMALE, 0 UNKNOWN)"},
      {"a person without an IID", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,0,0,0,1,1\n",
       "LINE 2, COLUMN 2 (IID): A PERSON WITHOUT IID ('0')"},
      {"a phenotype that is not a number", "FM (PEDIGREE) ID PO PH",
       "FID,IID,PAT,MAT,SEX,PH\nA,a,0,0,1,12;5\n", "LINE 2, COLUMN 6 (PH): '12;5' IS NOT A NUMBER"},
      {"a .fam line of five columns", "FM (FAM) ID PO PH", "A a 0 0 1\n",
       "LINE 1 HAS 5 FIELDS WHERE A .FAM LINE HAS 6 (FID IID PAT MAT SEX PHENO)"},
      {"no header", "FM (PEDIGREE) ID PO PH", "",
       "THE FILE HAS NO HEADER LINE (FID, IID, PAT, MAT, SEX AND THE TRAITS)"},
      {"too many children", "FM (FAM) ID PO PH",
       "A f 0 0 1 1\nA m 0 0 2 1\nA c1 f m 0 1\nA c2 f m 0 1\nA c3 f m 0 1\nA c4 f m 0 1\n"
       "A c5 f m 0 1\nA c6 f m 0 1\nA c7 f m 0 1\nA c8 f m 0 1\nA c9 f m 0 1\nA c10 f m 0 1\n"
       "A c11 f m 0 1\nA c12 f m 0 1\nA c13 f m 0 1\nA c14 f m 0 1\nA c15 f m 0 1\n"
       "A c16 f m 0 1\n",
       "LINE 1: FAMILY 'A', PERSON 'f': A PARENT OF 16 CHILDREN WITH 'm': A NUCLEAR FAMILY HOLDS "
       "AT MOST 15"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path dir;
    const test::CommandResult run = data_step("refused", c.card, c.data, dir);
    EXPECT_EQ(run.status, 1);
    const std::string expected = "ped.txt, " + std::string(c.message);
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // The terse report must hold the same text as the console, closed by " **", so here nothing
    // may follow the message. The check on `run.out` would accept more text after it.
    EXPECT_NE(test::read_file(dir / "terse.txt").find("** ERROR IN DATA FILE " + expected + " **"),
              std::string::npos);
  }
}

// Covers three liberties of the format together: semicolons as separators, column names in lower
// case, and PH taken from a column of another name through PH=bmi.
TEST(PedigreeJob, ReadsASemicolonPedigreeWithAMappedTrait) {
  std::filesystem::path dir;
  const test::CommandResult run =
      data_step("mapped", "FM (PEDIGREE) ID PO PH=bmi",
                "fid;iid;pat;mat;sex;bmi\nA;f;0;0;1;20\nA;m;0;0;2;21\nA;c;f;m;0;22\n", dir);
  ASSERT_EQ(run.status, 0) << run.out;
  const nlohmann::json data = nlohmann::json::parse(test::read_file(dir / "run.json"))["data"];
  // The three persons f, m and c each give one record, as they form a single family and none of
  // them is repeated.
  EXPECT_EQ(data["processed"], 3);
  EXPECT_EQ(data["pedigree"]["nuclear_families"], 1);
}

// The data line has the six fields a .fam file needs, so the refusal can only come from the card,
// which asks for IN where the file has one phenotype.
TEST(PedigreeJob, AFamCardNamesOnlyThePhenotype) {
  std::filesystem::path dir;
  const test::CommandResult run = data_step("card", "FM (FAM) ID PO PH IN", "A a 0 0 1 1\n", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(test::read_file(dir / "terse.txt")
                .find("** A .FAM FILE HOLDS NO VARIABLE IN: ITS FM CARD NAMES ID, PO AND PH **"),
            std::string::npos);
}

}  // namespace
}  // namespace loomkin::cli
