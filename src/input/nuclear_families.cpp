#include "input/nuclear_families.h"

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

namespace loomkin::input::pedigree {
namespace {

// Persons by (FID, IID), open addressing over their indices: one probe
// sequence per lookup, no allocation per person.
class PersonIndex {
 public:
  explicit PersonIndex(std::span<const Person> persons) : persons_(persons) {
    std::size_t room = 16;
    while (room < 2 * persons.size()) room <<= 1;
    slots_.assign(room, Slot{0, kNoPerson});
    mask_ = room - 1;
  }
  static std::size_t hash_fid(std::string_view fid) { return std::hash<std::string_view>()(fid); }
  // Adds person i (whose FID hashes to fid_hash); false when the FID already
  // holds its IID.
  bool add(std::size_t i, std::size_t fid_hash) {
    const Person& p = persons_[i];
    const std::size_t h = hash_of(fid_hash, p.iid);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.person == kNoPerson) {
        slot = Slot{h, i};
        return true;
      }
      if (slot.hash == h && same(slot.person, p.fid, p.iid)) return false;
    }
  }
  std::size_t find(std::string_view fid, std::size_t fid_hash, std::string_view iid) const {
    const std::size_t h = hash_of(fid_hash, iid);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.person == kNoPerson) return kNoPerson;
      if (slot.hash == h && same(slot.person, fid, iid)) return slot.person;
    }
  }

 private:
  // The hash is kept beside the person, so that a probe reads the person's
  // texts only when the hashes agree.
  struct Slot {
    std::size_t hash;
    std::size_t person;
  };
  static std::size_t hash_of(std::size_t fid_hash, std::string_view iid) {
    const std::size_t h = fid_hash ^ (std::hash<std::string_view>()(iid) + 0x9e3779b97f4a7c15ULL +
                                      (fid_hash << 6) + (fid_hash >> 2));
    return h ^ (h >> 29);
  }
  bool same(std::size_t person, std::string_view fid, std::string_view iid) const {
    return persons_[person].iid == iid && persons_[person].fid == fid;
  }
  std::span<const Person> persons_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

class Deriver {
 public:
  Deriver(std::span<const Person> persons, int max_children)
      : persons_(persons), max_children_(max_children), index_(persons) {}

  Derivation run() {
    if (index_persons() && find_parents() && check_parent_sexes() && check_ancestry() &&
        form_families() && add_spouses() && check_sizes())
      count();
    return std::move(result_);
  }

 private:
  struct Parents {
    std::size_t father = kNoPerson;
    std::size_t mother = kNoPerson;
  };

  bool refuse(std::size_t person, const std::string& what) {
    const Person& p = persons_[person];
    result_.refusal =
        Refusal{person, "FAMILY " + quoted(p.fid) + ", PERSON " + quoted(p.iid) + ": " + what};
    result_.families.clear();
    return false;
  }

  bool index_persons() {
    fid_hash_.resize(persons_.size());
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      if (persons_[i].iid.empty()) return refuse(i, "A PERSON WITHOUT AN IID");
      // Persons of one FID are often listed together: its hash once for them.
      fid_hash_[i] = i > 0 && persons_[i].fid == persons_[i - 1].fid
                         ? fid_hash_[i - 1]
                         : PersonIndex::hash_fid(persons_[i].fid);
      if (!index_.add(i, fid_hash_[i])) return refuse(i, "THE IID IS LISTED TWICE IN THE FAMILY");
    }
    return true;
  }

  // The person of `iid` in the FID of person `of`; kNoPerson when iid names
  // nobody there.
  std::size_t find(std::size_t of, std::string_view iid) const {
    return index_.find(persons_[of].fid, fid_hash_[of], iid);
  }

  bool find_parents() {
    parents_.resize(persons_.size());
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const Person& p = persons_[i];
      for (auto [iid, parent, role] : {std::tuple{p.father, &parents_[i].father, "FATHER"},
                                       std::tuple{p.mother, &parents_[i].mother, "MOTHER"}}) {
        if (iid.empty()) continue;
        *parent = find(i, iid);
        if (*parent == kNoPerson)
          return refuse(i, std::string("THE ") + role + " " + quoted(iid) +
                               " IS NOT AN IID OF THE FAMILY (AN UNKNOWN PARENT IS 0)");
      }
    }
    return true;
  }

  // Sex from SEX, or from being a father or mother; set after find_parents.
  bool check_parent_sexes() {
    role_.assign(persons_.size(), Sex::unknown);
    role_child_.assign(persons_.size(), kNoPerson);
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      for (auto [parent, role] : {std::pair{parents_[i].father, Sex::male},
                                  std::pair{parents_[i].mother, Sex::female}}) {
        if (parent == kNoPerson) continue;
        const char* as = role == Sex::male ? "FATHER" : "MOTHER";
        if (persons_[parent].sex != Sex::unknown && persons_[parent].sex != role)
          return refuse(parent, std::string(as) + " OF " + quoted(persons_[i].iid) +
                                    " BUT SEX SAYS " +
                                    (role == Sex::male ? "FEMALE" : "MALE"));
        if (role_[parent] != Sex::unknown && role_[parent] != role)
          return refuse(parent, std::string(as) + " OF " + quoted(persons_[i].iid) + " BUT " +
                                    (role == Sex::male ? "MOTHER" : "FATHER") + " OF " +
                                    quoted(persons_[role_child_[parent]].iid));
        role_[parent] = role;
        role_child_[parent] = i;
      }
    }
    return true;
  }

  // A depth-first walk up the parent links: a person met again on the path
  // being walked is their own ancestor.
  bool check_ancestry() {
    enum : unsigned char { unseen, on_path, done };
    std::vector<unsigned char> state(persons_.size(), unseen);
    std::vector<std::pair<std::size_t, int>> path;  // person, next parent to visit
    for (std::size_t start = 0; start < persons_.size(); ++start) {
      if (state[start] != unseen) continue;
      path.assign(1, {start, 0});
      state[start] = on_path;
      while (!path.empty()) {
        auto& [person, next] = path.back();
        if (next == 2) {
          state[person] = done;
          path.pop_back();
          continue;
        }
        const std::size_t parent = next++ == 0 ? parents_[person].father : parents_[person].mother;
        if (parent == kNoPerson || state[parent] == done) continue;
        if (state[parent] == on_path) return refuse(parent, "IS THEIR OWN ANCESTOR");
        state[parent] = on_path;
        path.emplace_back(parent, 0);
      }
    }
    return true;
  }

  std::uint64_t pair_key(std::size_t father, std::size_t mother) const {
    const std::uint64_t none = persons_.size();
    const std::uint64_t f = father == kNoPerson ? none : father;
    const std::uint64_t m = mother == kNoPerson ? none : mother;
    return f * (none + 1) + m;
  }

  // Room for the families: at most one per child and one per SPOUSE entry,
  // the table at most half full.
  void reserve_families() {
    std::size_t most = 0;
    for (std::size_t i = 0; i < persons_.size(); ++i)
      most += static_cast<std::size_t>(parents_[i].father != kNoPerson ||
                                       parents_[i].mother != kNoPerson) +
              static_cast<std::size_t>(!persons_[i].spouse.empty());
    std::size_t room = 16;
    while (room < 2 * most) room <<= 1;
    family_slots_.assign(room, {kNoKey, 0});
    result_.families.reserve(most);
  }

  // The family of the pair, added when new (open addressing over the pairs'
  // keys).
  std::size_t family_of(std::size_t father, std::size_t mother) {
    const std::uint64_t key = pair_key(father, mother);
    const std::size_t mask = family_slots_.size() - 1;
    std::uint64_t h = key * 0x9e3779b97f4a7c15ULL;
    for (std::size_t at = static_cast<std::size_t>(h ^ (h >> 32)) & mask;; at = (at + 1) & mask) {
      auto& [held, family] = family_slots_[at];
      if (held == key) return family;
      if (held != kNoKey) continue;
      held = key;
      family = result_.families.size();
      result_.families.push_back(NuclearFamily{father, mother, {}});
      return family;
    }
  }

  bool form_families() {
    reserve_families();
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const Parents& p = parents_[i];
      if (p.father == kNoPerson && p.mother == kNoPerson) continue;
      if (p.father == kNoPerson || p.mother == kNoPerson)
        ++result_.counts.children_one_parent_unknown;
      result_.families[family_of(p.father, p.mother)].children.push_back(i);
    }
    return true;
  }

  Sex sex_of(std::size_t person) const {
    return persons_[person].sex != Sex::unknown ? persons_[person].sex : role_[person];
  }

  bool add_spouses() {
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const std::string_view iid = persons_[i].spouse;
      if (iid.empty()) continue;
      const std::size_t mate = find(i, iid);
      if (mate == kNoPerson)
        return refuse(i, "THE SPOUSE " + quoted(iid) + " IS NOT AN IID OF THE FAMILY");
      if (mate == i) return refuse(i, "IS THEIR OWN SPOUSE");
      Sex own = sex_of(i);
      Sex other = sex_of(mate);
      if (own == Sex::unknown && other == Sex::unknown)
        return refuse(i, "NEITHER SEX NOR A CHILD TELLS WHICH OF THE SPOUSES " +
                             quoted(persons_[i].iid) + " AND " + quoted(iid) + " IS THE FATHER");
      if (own == other)
        return refuse(i, std::string("THE SPOUSES ") + quoted(persons_[i].iid) + " AND " +
                             quoted(iid) + " ARE BOTH " + (own == Sex::male ? "MALE" : "FEMALE"));
      if (own == Sex::unknown) own = other == Sex::male ? Sex::female : Sex::male;
      own == Sex::male ? family_of(i, mate) : family_of(mate, i);
    }
    return true;
  }

  bool check_sizes() {
    for (const NuclearFamily& f : result_.families) {
      if (static_cast<long>(f.children.size()) <= max_children_) continue;
      const std::size_t parent = f.father != kNoPerson ? f.father : f.mother;
      const std::size_t mate = f.father != kNoPerson ? f.mother : kNoPerson;
      return refuse(parent, "A PARENT OF " + std::to_string(f.children.size()) + " CHILDREN" +
                                (mate == kNoPerson ? std::string(" WITH AN UNKNOWN MATE")
                                                   : " WITH " + quoted(persons_[mate].iid)) +
                                ": A NUCLEAR FAMILY HOLDS AT MOST " +
                                std::to_string(max_children_));
    }
    return true;
  }

  void count() {
    std::vector<int> memberships(persons_.size(), 0);
    FamilyCounts& c = result_.counts;
    for (const NuclearFamily& f : result_.families) {
      if (f.father != kNoPerson) ++memberships[f.father];
      if (f.mother != kNoPerson) ++memberships[f.mother];
      for (std::size_t child : f.children) ++memberships[child];
      if (f.children.empty()) ++c.couples_without_children;
    }
    c.nuclear_families = static_cast<long>(result_.families.size());
    for (int m : memberships) {
      if (m == 0) ++c.persons_in_no_family;
      if (m > 1) ++c.persons_in_several_families;
    }
  }

  std::span<const Person> persons_;
  long max_children_;
  Derivation result_;
  PersonIndex index_;
  std::vector<std::size_t> fid_hash_;
  std::vector<Parents> parents_;
  std::vector<Sex> role_;               // male: a father, female: a mother
  std::vector<std::size_t> role_child_;  // a child that gave the role
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
  std::vector<std::pair<std::uint64_t, std::size_t>> family_slots_;
};

}  // namespace

Derivation derive_nuclear_families(std::span<const Person> persons, int max_children) {
  return Deriver(persons, max_children).run();
}

std::optional<Sex> sex_from_text(std::string_view text) {
  if (text == "1" || text == "M" || text == "m") return Sex::male;
  if (text == "2" || text == "F" || text == "f") return Sex::female;
  if (text == "0" || text.empty() || text == "NA" || text == "." || text == "-9")
    return Sex::unknown;
  return std::nullopt;
}

}  // namespace loomkin::input::pedigree
