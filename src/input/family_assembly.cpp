#include "input/family_assembly.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <set>
#include <string_view>
#include <utility>

#include "host/boundary.h"
#include "host/console.h"
#include "host/stop.h"
#include "input/family_ids.h"
#include "input/key_set.h"
#include "input/stop_line.h"
#include "input/variable_table.h"
#include "io/record_io.h"

namespace loomkin::input {
namespace {

constexpr std::string_view kCodingError = "LOOMKIN: CODING ERROR IN DATA FILE";
// The ID of "no family yet"; any family taken so far has values, so a real
// ID equal to it changes nothing.
constexpr double kNoFamily = -999.9990234375;

// Position codes.
constexpr int kFather = 1;
constexpr int kChild = 3;

// The family being assembled.
struct Assembly {
  FamilyId last_id{kNoFamily, false, {}};
  std::array<int, kFamilyVariables> count{};
  std::array<std::array<double, kMaxValuesPerVariable>, kFamilyVariables> value{};
  // Phenotypes of children without an index value, appended after the others.
  int pending_count = 0;
  std::array<double, kMaxValuesPerVariable> pending{};

  void clear_family() {
    count.fill(0);
    pending_count = 0;
  }
  int held_values() const { return std::accumulate(count.begin(), count.end(), 0) + pending_count; }
};

// The IDs of the families stored so far, to tell a family whose records are
// not all together: a key per ID (its bytes for a character ID, its value's
// bits with -0 taken as 0 for a number), equal exactly when the IDs are.
class StoredIds {
 public:
  void clear() {
    numbers_.clear();
    characters_.clear();
    texts_.clear();
  }
  void add(const FamilyId& id) {
    if (!id.text.empty()) {
      texts_.insert(id.text);
    } else if (auto k = key(id)) {
      (id.character ? characters_ : numbers_).insert(*k);
    }
  }
  bool contains(const FamilyId& id) const {
    if (!id.text.empty()) return texts_.count(id.text) > 0;
    auto k = key(id);
    return k && (id.character ? characters_ : numbers_).contains(*k);
  }

 private:
  static std::optional<std::uint64_t> key(const FamilyId& id) {
    if (!id.character && std::isnan(id.value)) return std::nullopt;  // equal to no ID
    const double value = !id.character && id.value == 0 ? 0.0 : id.value;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The bytes of a character ID read first to last, so that IDs sorted as
    // text (on a little-endian host) give ascending keys too.
    return id.character ? __builtin_bswap64(bits) : bits;
  }
  KeySet numbers_;
  KeySet characters_;
  std::set<std::string, std::less<>> texts_;
};

Assembly assembly;
StoredIds stored_ids;
// Records whose ID is that of an earlier family (their family is not together).
int not_grouped = 0;
bool family_not_grouped = false;  // the family being assembled has an earlier family's ID
FamilySlots slots;  // of the job being assembled; id = 0 before the start call

// Writes the record of a coding error in the data to `uout` and stops the
// run; the console line repeats the record.
template <class... Items>
[[noreturn]] void coding_error(int uout, const Items&... items) {
  io::ListRecordTap record(uout);
  io::write_list(uout, items...);
  std::string_view text = record.records().front();
  // The label says it already.
  constexpr std::string_view kSaid = "** ERROR IN DATA FILE ** ";
  if (text.starts_with(kSaid)) text.remove_prefix(kSaid.size());
  host::message(std::string(kCodingError) + ": " + printable(text));
  host::stop();
}

// A record "** ERROR IN DATA FILE ** FAMILY <id> <tail...>", and the stop.
template <class... Tail>
[[noreturn]] void family_error(int uout, const FamilyId& id, const Tail&... tail) {
  if (!id.text.empty()) coding_error(uout, "** ERROR IN DATA FILE ** FAMILY", " " + printable(id.text), tail...);
  if (id.character) {
    char text[sizeof(double)];
    std::memcpy(text, &id.value, sizeof text);
    std::string_view shown(text, sizeof text);
    shown = shown.substr(0, shown.find_last_not_of(' ') + 1);
    coding_error(uout, "** ERROR IN DATA FILE ** FAMILY", " " + printable(shown), tail...);
  }
  coding_error(uout, "** ERROR IN DATA FILE ** FAMILY", id.value, tail...);
}

// Position code as INT(value + 0.5); 0 when it is not 1, 2 or 3.
int position_code(double value) {
  double shifted = value + 0.5;
  if (!(shifted >= kFather && shifted < kChild + 1)) return 0;
  return static_cast<int>(shifted);
}

void require_single_precision(double value, const FamilyId& id, int uout) {
  if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) return;
  family_error(uout, id, " HAS A VALUE OUTSIDE THE SINGLE-PRECISION RANGE:", value);
}

// Stops unless a record bringing `values` values fits the family as a whole,
// whatever the order of its records: at most 15 children (the values of PC)
// and at most 30 values in all.
void require_room(bool child, int values, const FamilyId& id, int uout) {
  const Assembly& a = assembly;
  if (child && a.count[kPC] + a.pending_count + 1 > kMaxValuesPerVariable) {
    family_error(uout, id, " HAS >", kMaxValuesPerVariable, " KIDS");
  }
  if (a.held_values() + values > kMaxValuesPerFamily) {
    family_error(uout, id, " HAS >", kMaxValuesPerFamily, " VALUES");
  }
}

// How to run a job beyond the family data area, for the stop at its limits.
// The names are written as they are typed.
constexpr std::string_view kLargerJobs =
    "LARGER JOBS RUN WITHOUT THIS LIMIT: loomkin 3a|3b (COMMAND LINE), "
    "loomkin::driver::run_job (C++) OR loom3a()/loom3b() (R)";

template <class... Items>
[[noreturn]] void capacity_error(int uout, const Items&... items) {
  io::ListRecordTap record(uout);
  io::write_list(uout, items...);
  io::write_list(uout, "** " + std::string(kLargerJobs) + " **");
  host::message(std::string(kCodingError) + ": " + record.records().front() + " -- " +
                std::string(kLargerJobs));
  host::stop();
}

void store_family(int uout) {
  Assembly& a = assembly;
  for (int k = 0; k < a.pending_count; ++k) a.value[kPC][a.count[kPC]++] = a.pending[k];
  a.pending_count = 0;
  const int values = a.held_values();
  if (values == 0) return;
  std::array<double, kMaxValuesPerFamily> flat;
  std::size_t next = 0;
  for (int v = 0; v < kFamilyVariables; ++v)
    for (int k = 0; k < a.count[v]; ++k) flat[next++] = a.value[v][k];
  switch (append_family(a.count, std::span<const double>(flat.data(), next))) {
    case AppendOutcome::stored:
      stored_ids.add(a.last_id);
      add_family_id(a.last_id);
      return;
    case AppendOutcome::too_many_families:
      capacity_error(uout, "** MAXIMUM NUMBER OF FAMILIES=", kMaxFamilies);
    case AppendOutcome::too_many_values:
      capacity_error(uout, "** MAXIMUM NUMBER OF OBSERVATIONS=", kMaxStoredValues);
  }
}

}  // namespace

bool FamilyId::operator==(const FamilyId& other) const {
  if (!text.empty() || !other.text.empty()) return text == other.text;
  if (character || other.character)
    return character == other.character && std::memcmp(&value, &other.value, sizeof value) == 0;
  return value == other.value;
}

void start_assembly() {
  start_families();
  start_family_ids();
  assembly.clear_family();
  assembly.last_id = {kNoFamily, false, {}};
  stored_ids.clear();
  not_grouped = 0;
  family_not_grouped = false;
}

int records_not_grouped() { return not_grouped; }

RecordOutcome assemble_record(const IndividualRecord& record, int uout) {
  if (!record.id) return RecordOutcome::rejected;
  const FamilyId& id = *record.id;
  if (!(id == assembly.last_id)) {
    store_family(uout);
    assembly.last_id = id;
    assembly.clear_family();
    family_not_grouped = stored_ids.contains(id);
  }
  if (family_not_grouped) ++not_grouped;
  if (!record.position) return RecordOutcome::rejected;
  int position = position_code(*record.position);
  if (position == 0) {
    coding_error(uout, "** INVALID POSITION CODE **", *record.position);
  }
  if (!record.phenotype) return RecordOutcome::rejected;
  double phenotype = *record.phenotype;
  require_single_precision(phenotype, id, uout);
  if (record.index) require_single_precision(*record.index, id, uout);

  Assembly& a = assembly;
  int v = 2 * position - 2;  // the record's phenotype variable; its index is v + 1
  if (position != kChild && a.count[v] > 0) {
    family_error(uout, id, " HAS >1 FATHER OR MOTHER");
  }
  require_room(position == kChild, record.index ? 2 : 1, id, uout);
  if (position == kChild && !record.index) {
    a.pending[a.pending_count++] = phenotype;
    return RecordOutcome::taken;
  }
  a.value[v][a.count[v]++] = phenotype;
  if (record.index) a.value[v + 1][a.count[v + 1]++] = *record.index;
  return RecordOutcome::taken;
}

void finish_assembly(int uout) {
  store_family(uout);
  finish_families();
}

namespace {

[[noreturn]] void job_file_error(int uout, std::string_view record) {
  io::write_list(uout, record);
  stop_with_reason("LOOMKIN: ERROR IN JOB FILE", record, uout);
}

// The last slot whose blank-padded name is `name`, or 0.
int slot_named(const VariableSlots& table, std::string_view name) {
  int found = 0;
  for (int slot = 1; slot <= table.count(); ++slot) {
    std::span<const char> field = table.name_field(slot);
    std::string_view padded(field.data(), field.size());
    if (padded.substr(0, name.size()) == name &&
        padded.find_first_not_of(' ', name.size()) == std::string_view::npos)
      found = slot;
  }
  return found;
}

std::optional<double> present(const VariableSlots& table, int slot) {
  if (slot == 0 || table.value[slot - 1] == table.missv[slot - 1]) return std::nullopt;
  return table.value[slot - 1];
}

IndividualRecord current_record(const VariableSlots& table, const std::string* id_text) {
  IndividualRecord r;
  if (id_text)
    r.id = FamilyId{table.value[slots.id - 1], false, *id_text};
  else if (auto id = present(table, slots.id))
    r.id = FamilyId{*id, table.type(slots.id) == FieldType::character, {}};
  r.position = present(table, slots.po);
  r.phenotype = present(table, slots.ph);
  r.index = present(table, slots.in);
  return r;
}

[[noreturn]] void not_started() {
  host::message("PXFAMR: INVALID MODE OR ASSEMBLY NOT STARTED");
  host::stop();
}

}  // namespace

FamilySlots pxinit(int uout) {
  VariableSlots table = table_slots();
  FamilySlots found{slot_named(table, "ID"), slot_named(table, "PO"), slot_named(table, "PH"),
                    slot_named(table, "IN")};
  if (found.id == 0) job_file_error(uout, "** VARIABLE \"ID\" NOT FOUND IN FM CARD **");
  if (found.po == 0) job_file_error(uout, "** VARIABLE \"PO\" NOT FOUND IN FM CARD **");
  if (found.ph == 0) job_file_error(uout, "** VARIABLE \"PH\" NOT FOUND IN FM CARD **");
  // Characters read as a number would make every position or phenotype 0.
  for (auto [slot, record] : {std::pair{found.po, "** VARIABLE \"PO\" MUST BE A NUMERIC FIELD **"},
                              {found.ph, "** VARIABLE \"PH\" MUST BE A NUMERIC FIELD **"},
                              {found.in, "** VARIABLE \"IN\" MUST BE A NUMERIC FIELD **"}})
    if (slot != 0 && table.type(slot) == FieldType::character) job_file_error(uout, record);
  return found;
}

int pxfamr(AssemblyMode mode, int uout) {
  switch (mode) {
    case AssemblyMode::start:
      slots = pxinit(uout);
      start_assembly();
      return 0;
    case AssemblyMode::record:
      return pxfamr_record(uout, nullptr);
    case AssemblyMode::finish:
      if (slots.id == 0) break;
      finish_assembly(uout);
      return 0;
  }
  not_started();
}

int pxfamr_record(int uout, const std::string* id_text) {
  if (slots.id == 0) not_started();
  return assemble_record(current_record(table_slots(), id_text), uout) == RecordOutcome::taken ? 0
                                                                                               : 1;
}

}  // namespace loomkin::input

extern "C" void pxfamr_(const std::int32_t* mode, const std::int32_t* uout, std::int32_t* ierr) {
  loomkin::host::exported([&] {
    *ierr = loomkin::input::pxfamr(static_cast<loomkin::input::AssemblyMode>(*mode), *uout);
  });
}

extern "C" void pxinit_(const std::int32_t* uout,
                        std::int32_t* iid,
                        std::int32_t* ipo,
                        std::int32_t* iph,
                        std::int32_t* iin) {
  loomkin::host::exported([&] {
    loomkin::input::FamilySlots found = loomkin::input::pxinit(*uout);
    *iid = found.id;
    *ipo = found.po;
    *iph = found.ph;
    *iin = found.in;
  });
}
