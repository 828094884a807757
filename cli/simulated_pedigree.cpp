/*
 * Turns fixed-column family records into a shuffled pedigree and rewrites the matching job text.
 * Records are first grouped into families under fresh IDs; for three generations, pairs of
 * families are then joined through a son, which must happen before the rows are flattened and
 * shuffled because it relies on family and row order. A single seeded random stream supplies the
 * IDs, the children's sexes and the shuffle. Missing values stay empty strings until output, where
 * each format puts in its own code.
 */
#include "cli/simulated_pedigree.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "models/family_simulator.h"

namespace loomkin::cli {
namespace {

// Columns of the simulator's records: ID 1-6, PO 8, PH 10-21, IN 23-34.
constexpr std::size_t kIdWidth = 6;
// Offsets are 0-based, one less than the columns above: PH in 10-21 is offset 9, width 12.
constexpr std::size_t kPoColumn = 7;
constexpr std::size_t kPhColumn = 9;
constexpr std::size_t kInColumn = 22;
constexpr std::size_t kValueWidth = 12;

// An empty pat marks a parent; link_generations recognizes children by a filled one.
struct Row {
  std::string fid, iid, pat, mat;
  char sex = '0';
  std::string spouse;  // the father names the mother, so that a couple without children stays
  std::string ph, in;  // as written, empty when missing
};

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A short line gives an empty field, where substr alone would throw. The view points into the line
// and must not outlive it.
std::string_view column(std::string_view line, std::size_t at, std::size_t width) {
  return at < line.size() ? trimmed(line.substr(at, width)) : std::string_view();
}

// Distinct random IDs, "p" or "f" and eight hexadecimal digits.
class IdSource {
 public:
  explicit IdSource(std::uint64_t seed) : random_(seed ^ 0x5eedULL) {}
  std::string next(char prefix) {
    for (;;) {
      char text[16];
      std::snprintf(text, sizeof text, "%c%08x", prefix,
                    static_cast<unsigned>(random_.uniform() * 4294967296.0));
      // A repeated draw fails to insert and is drawn again, so persons and families never share an
      // ID.
      if (used_.insert(text).second) return text;
    }
  }
  // Shares the stream that makes the IDs, so an added or removed draw changes everything drawn
  // after it for the same seed.
  models::SimulationRandom& random() { return random_; }

 private:
  models::SimulationRandom random_;
  std::unordered_set<std::string> used_;
};

// The simulator's families as rows: father, mother, children, each family
// its own FID.
std::vector<std::vector<Row>> read_families(std::istream& data, IdSource& ids) {
  std::vector<std::vector<Row>> families;
  std::string last_id, father, mother;
  int line_number = 0;
  for (std::string line; std::getline(data, line);) {
    ++line_number;
    const std::string_view id = column(line, 0, kIdWidth);
    const std::string_view po = column(line, kPoColumn, 1);
    // A blank line is rejected too, as its ID is empty.
    if (id.empty() || (po != "1" && po != "2" && po != "3"))
      throw std::invalid_argument("record " + std::to_string(line_number) +
                                  " is not a simulated family's");
    // Only the preceding ID is compared, so a family's records must be adjacent. Both parents' IDs
    // are drawn here, before any row, so that children can name them.
    if (families.empty() || id != last_id) {
      last_id = id;
      families.emplace_back();
      families.back().reserve(8);
      father = ids.next('p');
      mother = ids.next('p');
    }
    std::vector<Row>& family = families.back();
    const std::string fid = family.empty() ? ids.next('f') : family.front().fid;
    Row row{fid, po == "1" ? father : po == "2" ? mother : ids.next('p'), "", "", '0',
            po == "1" ? mother : "", std::string(column(line, kPhColumn, kValueWidth)),
            std::string(column(line, kInColumn, kValueWidth))};
    if (po == "1") row.sex = '1';
    if (po == "2") row.sex = '2';
    if (po == "3") {
      row.pat = father;
      row.mat = mother;
      row.sex = ids.random().uniform() < 0.5 ? '1' : '2';
    }
    family.push_back(std::move(row));
  }
  return families;
}

// Family k (odd) takes as its father the first child of family k - 1: its
// father's row goes, its persons join that family's FID.
void link_generations(std::vector<std::vector<Row>>& families) {
  // Families pair up as 0-1, 2-3 and so on; with five, the last stays unlinked.
  for (std::size_t k = 1; k < families.size(); k += 2) {
    std::vector<Row>& parents = families[k - 1];
    Row* son = nullptr;
    for (Row& r : parents)
      if (!r.pat.empty()) son = son ? son : &r;
    // Without a child in the earlier family, both families stay as they are.
    if (!son) continue;
    std::vector<Row>& family = families[k];
    // Relies on the father's record coming first in its family.
    const std::string old_father = family.front().iid;
    // The sex drawn earlier may be '2', but he now serves as a father.
    son->sex = '1';
    std::vector<Row> kept;
    for (Row& r : family) {
      // The old father's PH and IN go with his row; the son keeps his own.
      if (r.iid == old_father) continue;
      r.fid = son->fid;
      if (r.pat == old_father) r.pat = son->iid;
      kept.push_back(std::move(r));
    }
    family = std::move(kept);
  }
}

std::string or_missing(const std::string& text, const char* missing) {
  return text.empty() ? missing : text;
}

}  // namespace

void write_simulated_pedigree(std::istream& data, const PedigreeSettings& settings,
                              std::ostream& out) {
  IdSource ids(settings.seed);
  std::vector<std::vector<Row>> families = read_families(data, ids);
  if (settings.generations == 3) link_generations(families);
  std::vector<Row> rows;
  for (std::vector<Row>& family : families)
    for (Row& r : family) rows.push_back(std::move(r));
  // Fisher-Yates from the back: with i = 5, row 4 swaps with one of rows 0 to 4.
  for (std::size_t i = rows.size(); i > 1; --i)
    std::swap(rows[i - 1], rows[static_cast<std::size_t>(ids.random().integer(
                               0, static_cast<int>(i) - 1))]);
  const bool csv = settings.form == PedigreeForm::csv;
  if (csv) out << "fid,iid,pat,mat,sex,spouse,ph,in\n";
  for (const Row& r : rows) {
    const std::string pat = or_missing(r.pat, "0"), mat = or_missing(r.mat, "0");
    if (csv)
      out << r.fid << ',' << r.iid << ',' << pat << ',' << mat << ',' << r.sex << ',' << r.spouse
          << ',' << or_missing(r.ph, "NA") << ',' << or_missing(r.in, "NA") << '\n';
    else
      out << r.fid << ' ' << r.iid << ' ' << pat << ' ' << mat << ' ' << r.sex << ' '
          << or_missing(r.ph, "-9") << '\n';
  }
}

std::string simulated_pedigree_job(const std::string& job, PedigreeForm form) {
  // The match starts at the newline before the card, so card + 1 keeps that newline in the head.
  const std::size_t card = job.find("\nFM (");
  if (card == std::string::npos) throw std::invalid_argument("the job file has no FM card");
  const std::size_t end = job.find('\n', card + 1);
  std::string head = job.substr(0, card + 1);
  if (form == PedigreeForm::csv)
    return head + "FM (PEDIGREE) ID PO PH IN" + job.substr(end);
  // Everything after the FM card is dropped here, whereas the CSV form keeps it.
  return head +
         "FM (FAM) ID PO PH\n<EOF>\n"
         "CC  The phenotype alone: a .fam file holds no index\n"
         "PA ()\nIT (UPF,UPM,UPC,VPF,VPM,VPC,R13,R15,R35,R55)\n<EOF>\n<EOF>\n";
}

}  // namespace loomkin::cli
