// Nuclear families from a pedigree: persons with a family (FID), an ID of
// their own within it (IID), their father's and mother's IIDs and their sex
// become role-coded nuclear families, a father, a mother and their common
// children each.
//
// The rules:
// - A mating pair (father, mother) with their common children is one nuclear
//   family; a person with children by two partners is a parent in two
//   families (half-sibships are separate families), and a person who is a
//   child in one family and a parent in another is in both.
// - A child with one parent unknown belongs to the family of its known parent
//   with an unknown mate: all the children of one known parent whose other
//   parent is unknown form one family, which holds only that parent.
// - A SPOUSE entry makes a couple even without a common child (a family
//   without children, which informs the spouse correlation). Which spouse is
//   the father comes from SEX, or from being a father or mother elsewhere.
// - A PAT, MAT or SPOUSE that names no IID of the person's FID is refused,
//   as are a father whose SEX says female (a mother male), a person who is a
//   father of one child and the mother of another, a person who is their own
//   ancestor, an IID listed twice in one FID, and a family with more children
//   than a nuclear family can hold. Each refusal names the FID and the person.
// Families with children come in the order their first child is listed, then
// the couples without children in the order of their SPOUSE entries;
// children in the order they are listed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace loomkin::input::pedigree {

enum class Sex { unknown, male, female };

// One person as the pedigree lists them. An unknown parent or no spouse is an
// empty text.
struct Person {
  std::string_view fid;
  std::string_view iid;
  std::string_view father;
  std::string_view mother;
  Sex sex = Sex::unknown;
  std::string_view spouse;
};

inline constexpr std::size_t kNoPerson = static_cast<std::size_t>(-1);

// A nuclear family: persons by their index in the pedigree, kNoPerson for an
// unknown parent.
struct NuclearFamily {
  std::size_t father = kNoPerson;
  std::size_t mother = kNoPerson;
  std::vector<std::size_t> children;
};

struct FamilyCounts {
  long nuclear_families = 0;
  long persons_in_several_families = 0;
  long couples_without_children = 0;
  long persons_in_no_family = 0;
  long children_one_parent_unknown = 0;
};

// Why a pedigree cannot be used, and the person (index) it concerns.
struct Refusal {
  std::size_t person = 0;
  std::string message;
};

struct Derivation {
  std::vector<NuclearFamily> families;
  FamilyCounts counts;
  std::optional<Refusal> refusal;  // when set, the families are not usable
};

// Derives the nuclear families of `persons`; a family may hold at most
// `max_children` children.
Derivation derive_nuclear_families(std::span<const Person> persons, int max_children);

// The text of a sex code: 1 or M male, 2 or F female, 0 or missing unknown;
// nullopt for any other text.
std::optional<Sex> sex_from_text(std::string_view text);

}  // namespace loomkin::input::pedigree
