#include "input/nuclear_families.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace loomkin::input::pedigree {
namespace {

// A pedigree typed as lines "FID IID PAT MAT SEX [SPOUSE]", 0 an unknown
// parent; the persons' texts point into the lines, kept alive beside them.
class Pedigree {
 public:
  Pedigree(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::vector<std::string> cells;
      for (std::string cell; in >> cell;) cells.push_back(cell);
      rows_.push_back(cells);
    }
    for (const std::vector<std::string>& r : rows_) {
      Person p;
      p.fid = r[0];
      p.iid = r[1];
      p.father = r[2] == "0" ? std::string_view() : std::string_view(r[2]);
      p.mother = r[3] == "0" ? std::string_view() : std::string_view(r[3]);
      p.sex = *sex_from_text(r[4]);
      if (r.size() > 5) p.spouse = r[5];
      persons_.push_back(p);
    }
  }
  std::span<const Person> persons() const { return persons_; }
  // A family as "father mother: child child", "-" for an unknown parent.
  std::string shown(const NuclearFamily& f) const {
    auto name = [&](std::size_t i) {
      return i == kNoPerson ? std::string("-")
                            : std::string(persons_[i].fid) + "/" + std::string(persons_[i].iid);
    };
    std::string text = name(f.father) + " " + name(f.mother) + ":";
    for (std::size_t c : f.children) text += " " + name(c);
    return text;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<Person> persons_;
};

// Three generations in family A: the grandparents' son c1 has children by
// two wives (half-siblings), his sister c2 is married to h1 without
// children (a SPOUSE entry), his son d1 has a child whose mother is
// unknown, x1 is nobody's parent or mate. Family B reuses the IID c1.
TEST(NuclearFamilies, DerivesAThreeGenerationPedigreeByHand) {
  const Pedigree pedigree{
      "A g1f 0 0 1",       "A g1m 0 0 2",   "A c1 g1f g1m 1", "A c2 g1f g1m 2 h1",
      "A w1 0 0 2",        "A w2 0 0 2",    "A h1 0 0 1",     "A d1 c1 w1 1",
      "A d3 c1 w2 2",      "A d2 c1 w1 2",  "A e1 d1 0 1",    "A x1 0 0 0",
      "B c1 0 0 0",        "B m 0 0 2",     "B k c1 m 0",
  };
  const Derivation d = derive_nuclear_families(pedigree.persons(), 15);
  ASSERT_FALSE(d.refusal) << d.refusal->message;
  std::vector<std::string> families;
  for (const NuclearFamily& f : d.families) families.push_back(pedigree.shown(f));
  const std::vector<std::string> expected = {
      "A/g1f A/g1m: A/c1 A/c2",  // the grandparents
      "A/c1 A/w1: A/d1 A/d2",    // c1's first wife's children, listed apart
      "A/c1 A/w2: A/d3",         // the half-sibship
      "A/d1 -: A/e1",            // one parent unknown: the father alone
      "B/c1 B/m: B/k",           // c1 of B is another person; SEX 0 but a father
      "A/h1 A/c2:",              // the couple without children, h1 the father
  };
  EXPECT_EQ(families, expected);
  EXPECT_EQ(d.counts.nuclear_families, 6);
  EXPECT_EQ(d.counts.persons_in_several_families, 3);  // A/c1 (3), A/c2 (2), A/d1 (2)
  EXPECT_EQ(d.counts.couples_without_children, 1);
  EXPECT_EQ(d.counts.persons_in_no_family, 1);  // A/x1
  EXPECT_EQ(d.counts.children_one_parent_unknown, 1);
}

TEST(NuclearFamilies, TakesAChildListedBeforeItsParentsAndASpouseListedTwice) {
  const Pedigree pedigree{"F k p m 2", "F m 0 0 0 p", "F p 0 0 1 m", "F q 0 0 1 r", "F r 0 0 0 q"};
  const Derivation d = derive_nuclear_families(pedigree.persons(), 15);
  ASSERT_FALSE(d.refusal) << d.refusal->message;
  ASSERT_EQ(d.families.size(), 2u);
  EXPECT_EQ(pedigree.shown(d.families[0]), "F/p F/m: F/k");
  EXPECT_EQ(pedigree.shown(d.families[1]), "F/q F/r:");
  EXPECT_EQ(d.counts.couples_without_children, 1);
  EXPECT_EQ(d.counts.persons_in_no_family, 0);
}

// The index holds a short (FID, IID) itself and reads a long one's texts:
// keys of both kinds, keys whose texts run together alike (AB + C, A + BC)
// and long IIDs alike in their first characters are told apart.
TEST(NuclearFamilies, TellsApartKeysShortAndLong) {
  const std::string fid(24, 'f');
  const std::string father = "person_with_a_long_iid_1", other = "person_with_a_long_iid_2";
  const Pedigree pedigree{
      "AB C 0 0 1",
      "AB m 0 0 2",
      "AB k C m 0",
      "A BC 0 0 1",
      "A m 0 0 2",
      "A k BC m 0",
      fid + " " + father + " 0 0 1",
      fid + " " + other + " 0 0 1",
      fid + " m 0 0 2",
      fid + " c1 " + other + " m 0",
      fid + " c2 " + father + " m 0",
  };
  const Derivation d = derive_nuclear_families(pedigree.persons(), 15);
  ASSERT_FALSE(d.refusal) << d.refusal->message;
  std::vector<std::string> families;
  for (const NuclearFamily& f : d.families) families.push_back(pedigree.shown(f));
  const std::vector<std::string> expected = {
      "AB/C AB/m: AB/k",
      "A/BC A/m: A/k",
      fid + "/" + other + " " + fid + "/m: " + fid + "/c1",
      fid + "/" + father + " " + fid + "/m: " + fid + "/c2",
  };
  EXPECT_EQ(families, expected);
  const Pedigree typo{"AB C 0 0 1", "A k C 0 0"};
  const Derivation refused = derive_nuclear_families(typo.persons(), 15);
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->message,
            "FAMILY 'A', PERSON 'k': THE FATHER 'C' IS NOT AN IID OF THE FAMILY (AN UNKNOWN PARENT "
            "IS 0)");
}

struct RefusalCase {
  const char* what;
  Pedigree pedigree;
  std::string message;
};

TEST(NuclearFamilies, RefusesWithTheFamilyAndThePerson) {
  const RefusalCase cases[] = {
      {"a father whose sex is female",
       {"F a 0 0 2", "F b 0 0 2", "F c a b 1"},
       "FAMILY 'F', PERSON 'a': FATHER OF 'c' BUT SEX SAYS FEMALE"},
      {"a mother whose sex is male",
       {"F a 0 0 1", "F b 0 0 1", "F c a b 1"},
       "FAMILY 'F', PERSON 'b': MOTHER OF 'c' BUT SEX SAYS MALE"},
      {"a father of one child and the mother of another",
       {"F a 0 0 0", "F b 0 0 0", "F c a b 1", "F d b a 1"},
       "FAMILY 'F', PERSON 'b': FATHER OF 'd' BUT MOTHER OF 'c'"},
      {"a person who is their own ancestor",
       {"F a c 0 1", "F b a 0 1", "F c b 0 1"},
       "FAMILY 'F', PERSON 'a': IS THEIR OWN ANCESTOR"},
      {"a person who is their own father",
       {"F a a 0 1"},
       "FAMILY 'F', PERSON 'a': IS THEIR OWN ANCESTOR"},
      {"a father who is not in the family",
       {"F a 0 0 1", "G b a 0 1"},
       "FAMILY 'G', PERSON 'b': THE FATHER 'a' IS NOT AN IID OF THE FAMILY (AN UNKNOWN PARENT IS 0)"},
      {"a mother who is nowhere",
       {"F b 0 x 1"},
       "FAMILY 'F', PERSON 'b': THE MOTHER 'x' IS NOT AN IID OF THE FAMILY (AN UNKNOWN PARENT IS 0)"},
      {"an IID listed twice in a family",
       {"F a 0 0 1", "G a 0 0 1", "F a 0 0 2"},
       "FAMILY 'F', PERSON 'a': THE IID IS LISTED TWICE IN THE FAMILY"},
      {"a spouse who is not in the family",
       {"F a 0 0 1 z"},
       "FAMILY 'F', PERSON 'a': THE SPOUSE 'z' IS NOT AN IID OF THE FAMILY"},
      {"a person who is their own spouse",
       {"F a 0 0 1 a"},
       "FAMILY 'F', PERSON 'a': IS THEIR OWN SPOUSE"},
      {"spouses of one sex",
       {"F a 0 0 2 b", "F b 0 0 2"},
       "FAMILY 'F', PERSON 'a': THE SPOUSES 'a' AND 'b' ARE BOTH FEMALE"},
      {"spouses who are both fathers",
       {"F a 0 0 0 b", "F b 0 0 0", "F c a 0 1", "F d b 0 1"},
       "FAMILY 'F', PERSON 'a': THE SPOUSES 'a' AND 'b' ARE BOTH MALE"},
      {"spouses of unknown sex",
       {"F a 0 0 0 b", "F b 0 0 0"},
       "FAMILY 'F', PERSON 'a': NEITHER SEX NOR A CHILD TELLS WHICH OF THE SPOUSES 'a' AND 'b' IS "
       "THE FATHER"},
      {"more children than a family holds",
       {"F a 0 0 1", "F b 0 0 2", "F c1 a b 1", "F c2 a b 1", "F c3 a b 1"},
       "FAMILY 'F', PERSON 'a': A PARENT OF 3 CHILDREN WITH 'b': A NUCLEAR FAMILY HOLDS AT MOST 2"},
      {"more children of one known parent than a family holds",
       {"F c1 0 b 1", "F c2 0 b 1", "F b 0 0 2", "F c3 0 b 1"},
       "FAMILY 'F', PERSON 'b': A PARENT OF 3 CHILDREN WITH AN UNKNOWN MATE: A NUCLEAR FAMILY "
       "HOLDS AT MOST 2"},
  };
  for (const RefusalCase& c : cases) {
    const Derivation d = derive_nuclear_families(c.pedigree.persons(), 2);
    ASSERT_TRUE(d.refusal) << c.what;
    EXPECT_EQ(d.refusal->message, c.message) << c.what;
    EXPECT_TRUE(d.families.empty()) << c.what;
  }
}

TEST(NuclearFamilies, ReadsSexCodes) {
  for (const char* male : {"1", "M", "m"}) EXPECT_EQ(sex_from_text(male), Sex::male) << male;
  for (const char* female : {"2", "F", "f"}) EXPECT_EQ(sex_from_text(female), Sex::female);
  for (const char* unknown : {"0", "", "NA", ".", "-9"}) EXPECT_EQ(sex_from_text(unknown), Sex::unknown);
  for (const char* bad : {"3", "male", "1.0", "x"}) EXPECT_FALSE(sex_from_text(bad)) << bad;
}

}  // namespace
}  // namespace loomkin::input::pedigree
