#include "input/nuclear_families.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

namespace loomkin::input::pedigree {
namespace {

// Persons by (FID, IID), open addressing over their indices: one probe
// sequence per lookup, no allocation per person. A slot holds a short key's
// texts itself, so that a lookup in a table larger than the caches reads
// one slot and no person's texts.
class PersonIndex {
 public:
  explicit PersonIndex(std::span<const Person> persons) : persons_(persons) {
    std::size_t room = 16;
    while (room < 2 * persons.size()) room <<= 1;
    slots_.assign(room, Slot{});
    mask_ = room - 1;
  }
  static std::size_t hash_fid(std::string_view fid) { return std::hash<std::string_view>()(fid); }
  // The hash of (FID, IID) that add and find probe with.
  static std::size_t hash_of(std::size_t fid_hash, std::string_view iid) {
    const std::size_t h = fid_hash ^ (std::hash<std::string_view>()(iid) + 0x9e3779b97f4a7c15ULL +
                                      (fid_hash << 6) + (fid_hash >> 2));
    return h ^ (h >> 29);
  }
  // Asks the memory for the first slot a probe of `h` reads.
  void prefetch(std::size_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
  // Adds person i, whose (FID, IID) hashes to h; false when the FID already
  // holds its IID.
  bool add(std::size_t i, std::size_t h) {
    const Person& p = persons_[i];
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.person == kNoPerson) {
        slot = Slot::of(i, h, p.fid, p.iid);
        return true;
      }
      if (same(slot, h, p.fid, p.iid)) return false;
    }
  }
  // The person of (fid, iid), whose hash is h; kNoPerson for none.
  std::size_t find(std::string_view fid, std::size_t h, std::string_view iid) const {
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.person == kNoPerson) return kNoPerson;
      if (same(slot, h, fid, iid)) return slot.person;
    }
  }

 private:
  static constexpr std::size_t kInlineBytes = 18;
  static constexpr std::uint8_t kLongKey = 0xFF;
  // Half a cache line: the high half of the hash, and the FID and IID
  // texts one after the other when they fit (fid_size kLongKey when not:
  // the person's texts are read).
  struct Slot {
    std::uint32_t tag = 0;
    std::uint8_t fid_size = kLongKey;
    std::uint8_t iid_size = 0;
    char text[kInlineBytes] = {};
    std::size_t person = kNoPerson;

    static std::uint32_t tag_of(std::size_t h) { return static_cast<std::uint32_t>(h >> 32); }
    static Slot of(std::size_t person, std::size_t h, std::string_view fid, std::string_view iid) {
      Slot s;
      s.tag = tag_of(h);
      s.person = person;
      if (fid.size() + iid.size() <= kInlineBytes) {
        s.fid_size = static_cast<std::uint8_t>(fid.size());
        s.iid_size = static_cast<std::uint8_t>(iid.size());
        std::copy(fid.begin(), fid.end(), s.text);
        std::copy(iid.begin(), iid.end(), s.text + fid.size());
      }
      return s;
    }
  };
  bool same(const Slot& slot, std::size_t h, std::string_view fid, std::string_view iid) const {
    if (slot.tag != Slot::tag_of(h)) return false;
    if (slot.fid_size == kLongKey)
      return persons_[slot.person].iid == iid && persons_[slot.person].fid == fid;
    if (slot.fid_size != fid.size() || slot.iid_size != iid.size()) return false;
    const std::string_view text(slot.text, fid.size() + iid.size());
    return text.substr(0, fid.size()) == fid && text.substr(fid.size()) == iid;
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

  // The hashes of every (FID, text) the derivation looks up, one pass over
  // the persons' own texts, then the persons into the index.
  bool index_persons() {
    const std::size_t n = persons_.size();
    for (std::vector<std::size_t>* h : {&own_hash_, &father_hash_, &mother_hash_, &spouse_hash_})
      h->resize(n);
    std::size_t fid_hash = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Person& p = persons_[i];
      if (p.iid.empty()) return refuse(i, "A PERSON WITHOUT AN IID");
      // Persons of one FID are often listed together: its hash once for them.
      if (i == 0 || p.fid != persons_[i - 1].fid) fid_hash = PersonIndex::hash_fid(p.fid);
      own_hash_[i] = PersonIndex::hash_of(fid_hash, p.iid);
      father_hash_[i] = p.father.empty() ? 0 : PersonIndex::hash_of(fid_hash, p.father);
      mother_hash_[i] = p.mother.empty() ? 0 : PersonIndex::hash_of(fid_hash, p.mother);
      spouse_hash_[i] = p.spouse.empty() ? 0 : PersonIndex::hash_of(fid_hash, p.spouse);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) index_.prefetch(own_hash_[i + kAhead]);
      if (!index_.add(i, own_hash_[i])) return refuse(i, "THE IID IS LISTED TWICE IN THE FAMILY");
    }
    return true;
  }

  // Lookups in an index larger than the caches wait on the memory: the
  // slots the lookups of person i + kAhead read are asked for ahead, so that
  // they are at hand when their turn comes. `wanted(j, f)` calls f with the
  // hash of each lookup of person j.
  template <class Wanted>
  void look_ahead(std::size_t i, const Wanted& wanted) const {
    if (i + kAhead < persons_.size()) wanted(i + kAhead, [&](std::size_t h) { index_.prefetch(h); });
  }

  // The person of `iid` (whose hash with the FID is h) in the FID of person
  // `of`; kNoPerson when iid names nobody there.
  std::size_t find(std::size_t of, std::string_view iid, std::size_t h) const {
    return index_.find(persons_[of].fid, h, iid);
  }

  bool find_parents() {
    parents_.resize(persons_.size());
    const auto wanted = [&](std::size_t j, const auto& f) {
      if (!persons_[j].father.empty()) f(father_hash_[j]);
      if (!persons_[j].mother.empty()) f(mother_hash_[j]);
    };
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      look_ahead(i, wanted);
      const Person& p = persons_[i];
      for (auto [iid, h, parent, role] :
           {std::tuple{p.father, father_hash_[i], &parents_[i].father, "FATHER"},
            std::tuple{p.mother, mother_hash_[i], &parents_[i].mother, "MOTHER"}}) {
        if (iid.empty()) continue;
        *parent = find(i, iid, h);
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
      if (i + kAhead < persons_.size())
        for (std::size_t parent : {parents_[i + kAhead].father, parents_[i + kAhead].mother})
          if (parent != kNoPerson) {
            __builtin_prefetch(&persons_[parent].sex);
            __builtin_prefetch(&role_[parent]);
          }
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

  // The first slot of a pair's key.
  std::size_t family_slot(std::uint64_t key) const {
    const std::uint64_t h = key * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(h ^ (h >> 32)) & (family_slots_.size() - 1);
  }

  // The family of the pair, added when new (open addressing over the pairs'
  // keys).
  std::size_t family_of(std::size_t father, std::size_t mother) {
    const std::uint64_t key = pair_key(father, mother);
    const std::size_t mask = family_slots_.size() - 1;
    for (std::size_t at = family_slot(key);; at = (at + 1) & mask) {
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
    const std::size_t n = persons_.size();
    // Asked for ahead as the lookups are: the slot of a child's family two
    // steps ahead, then the family in it one step ahead.
    const auto key_of = [&](std::size_t j) { return pair_key(parents_[j].father, parents_[j].mother); };
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 2 * kAhead < n) __builtin_prefetch(&family_slots_[family_slot(key_of(i + 2 * kAhead))]);
      if (i + kAhead < n) {
        const std::uint64_t key = key_of(i + kAhead);
        const auto& [held, family] = family_slots_[family_slot(key)];
        if (held == key) __builtin_prefetch(&result_.families[family]);
      }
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
    const auto wanted = [&](std::size_t j, const auto& f) {
      if (!persons_[j].spouse.empty()) f(spouse_hash_[j]);
    };
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      look_ahead(i, wanted);
      const std::string_view iid = persons_[i].spouse;
      if (iid.empty()) continue;
      const std::size_t mate = find(i, iid, spouse_hash_[i]);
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
  static constexpr std::size_t kAhead = 16;
  PersonIndex index_;
  // Per person: the hash of its own (FID, IID), and of its FID with its PAT,
  // MAT and SPOUSE (0 where empty).
  std::vector<std::size_t> own_hash_, father_hash_, mother_hash_, spouse_hash_;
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
