/*
 * Checks how names in a text are matched to, or given, slots in a fixed table of variables. Most
 * tests call makvar on the shared fieldc_ and field_ areas through table_slots(), moving a 1-based
 * position k through the text; the last test passes its own arrays to the exported makvar_.
 * Because the shared areas outlive a test, the fixture resets them before and after each one, and
 * slot numbers in the expectations count from 1 while array indexes count from 0.
 */
#include "input/variable_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "host/stop.h"
#include "loomkin/input.h"

namespace loomkin::input {
namespace {

class VariableTable : public ::testing::Test {
 protected:
  void SetUp() override {
    initfm();
    // Must follow initfm(), which leaves "?" in the names; free_slots() blanks them, so the first
    // name created gets slot 1.
    free_slots();
  }
  void TearDown() override { initfm(); }
};

TEST_F(VariableTable, InitialStateAsLoaded) {
  initfm();
  for (int i = 0; i < kSlots; ++i) {
    EXPECT_EQ(std::string(fieldc_.vname[i], 12), "?           ");
    EXPECT_EQ(std::string(fieldc_.ffmt[i], 12), "()          ");
    EXPECT_EQ(std::string(fieldc_.ftext[i], 20), std::string(20, ' '));
    EXPECT_EQ(field_.ftype[i], 0);
    EXPECT_EQ(field_.namlen[i], 0);
    EXPECT_EQ(field_.missv[i], 999.0);
    EXPECT_EQ(field_.value[i], 999.0);
  }
  EXPECT_EQ(field_.nvar, 0);
  EXPECT_EQ(std::string(fieldc_.infmt, 3), "() ");
  EXPECT_FALSE(any_slot_used());
}

TEST_F(VariableTable, CreatesFindsAndMatchesByPrefix) {
  const VariableSlots slots = table_slots();
  std::string text = "AGE AGE2 W1X+";
  int k = 1;
  // A miss in find mode takes no slot and leaves k where it was, so the same position can be tried
  // again.
  EXPECT_EQ(makvar(text, k, Lookup::find, slots), std::nullopt);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(makvar(text, k, Lookup::find_or_create, slots), 1);
  EXPECT_EQ(k, 4);
  EXPECT_EQ(std::string(fieldc_.vname[0], 12), "AGE         ");
  EXPECT_EQ(field_.namlen[0], 3);
  EXPECT_EQ(field_.ftype[0], 2);
  EXPECT_EQ(field_.value[0], 999.0);
  // AGE2 reads as AGE followed by 2: the first slot whose name begins the text wins.
  k = 5;
  EXPECT_EQ(makvar(text, k, Lookup::find_or_create, slots), 1);
  EXPECT_EQ(k, 8);
  // Position 10 is the W; the name ends before the "+", so k stops at 13.
  k = 10;
  EXPECT_EQ(makvar(text, k, Lookup::find_or_create, slots), 2);
  EXPECT_EQ(k, 13);
  EXPECT_EQ(slots.name(2), "W1X");
  k = 10;
  EXPECT_EQ(makvar(text, k, Lookup::find, slots), 2);
  EXPECT_TRUE(any_slot_used());
}

TEST_F(VariableTable, CharacterSlotsAreNeverFoundByName) {
  const VariableSlots slots = table_slots();
  int k = 1;
  ASSERT_EQ(makvar("SEX", k, Lookup::find_or_create, slots), 1);
  // Changing the type by hand hides slot 1 from the search, so the same name then gets a second
  // slot.
  field_.ftype[0] = static_cast<int32_t>(FieldType::character);
  k = 1;
  EXPECT_EQ(makvar("SEX", k, Lookup::find, slots), std::nullopt);
  EXPECT_EQ(makvar("SEX", k, Lookup::find_or_create, slots), 2);
}

TEST_F(VariableTable, RefusesNamesItCannotHold) {
  const VariableSlots slots = table_slots();
  // In turn: lower case, a leading digit, a leading underscore, 13 characters, and a leading
  // blank, which is not skipped.
  for (const char* text : {"age", "1X", "_A", "ABCDEFGHIJKLM", " A"}) {
    int k = 1;
    EXPECT_EQ(makvar(text, k, Lookup::find_or_create, slots), std::nullopt) << text;
    EXPECT_EQ(k, 1);
  }
  int k = 1;
  EXPECT_EQ(makvar("ABCDEFGHIJKL", k, Lookup::find_or_create, slots), 1);  // 12 characters fit
  EXPECT_EQ(field_.namlen[0], 12);
  k = 2;
  EXPECT_EQ(makvar("A", k, Lookup::find_or_create, slots), std::nullopt);  // past the end
  EXPECT_EQ(field_.ftype[1], 0);
}

TEST_F(VariableTable, StopsWhenEveryFreeSlotIsTaken) {
  const VariableSlots slots = table_slots();
  for (int i = 0; i < kSlots; ++i) {
    // Names of equal length cannot be prefixes of one another, so each takes a new slot; i = 19
    // gives "VT" in slot 20.
    std::string name = "V" + std::string(1, static_cast<char>('A' + i));
    int k = 1;
    ASSERT_EQ(makvar(name, k, Lookup::find_or_create, slots), i + 1);
  }
  int k = 1;
  try {
    makvar("NEW", k, Lookup::find_or_create, slots);
    FAIL() << "no stop";
  } catch (const host::Stop& stop) {
    EXPECT_EQ(stop.text(), "");
    EXPECT_STREQ(stop.what(), "EVAL: *ERROR* TOO MANY VARIABLES");
  }
  k = 1;
  // The search comes before the demand for a free slot, so a full table stops only names that are
  // new.
  EXPECT_EQ(makvar("VT", k, Lookup::find_or_create, slots), 20);  // existing names still found
}

TEST_F(VariableTable, FreeSlotsResetsNamesAndValues) {
  const VariableSlots slots = table_slots();
  int k = 1;
  makvar("X1", k, Lookup::find_or_create, slots);
  field_.value[0] = 3.5;
  // Set on a slot never used, to show that free_slots() refills each value from its own missv
  // entry and does not put missv back to 999.
  field_.missv[1] = -1.0;
  free_slots();
  EXPECT_EQ(std::string(fieldc_.vname[0], 12), std::string(12, ' '));
  EXPECT_EQ(field_.namlen[0], 0);
  EXPECT_EQ(field_.ftype[0], 0);
  EXPECT_EQ(field_.value[0], 999.0);
  EXPECT_EQ(field_.value[1], -1.0);
}

TEST_F(VariableTable, ExportedMakvarWorksOnTheCallersArrays) {
  std::array<double, 3> value{}, missv{-9.0, -9.0, -9.0};
  std::array<int32_t, 3> ftype{3, 0, 0}, namlen{2, 0, 0};
  char vname[3 * 12];
  std::memset(vname, ' ', sizeof vname);
  std::memcpy(vname, "ID", 2);
  int32_t k = 1, mode = 2, n = 3, ivar = 0, ierr = 0;
  // Mode 2 creates: "PO" ends at the "*", so k goes from 1 to 3, and slot 2 is taken because "ID"
  // holds slot 1. Its value starts as missv[1], -9.
  makvar_("PO*2", &k, &mode, &n, value.data(), missv.data(), ftype.data(), vname, namlen.data(),
          &ivar, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ivar, 2);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(std::string(vname + 12, 12), "PO          ");
  EXPECT_EQ(value[1], -9.0);
  k = 1;
  mode = 1;
  // Mode 1 only finds; "IDX" matches the stored "ID" by prefix.
  makvar_("IDX", &k, &mode, &n, value.data(), missv.data(), ftype.data(), vname, namlen.data(),
          &ivar, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ivar, 1);
  k = 1;
  // Slot 3 is still free, but mode 1 may not take it, so the miss is reported through ierr and k
  // stays put.
  makvar_("Q", &k, &mode, &n, value.data(), missv.data(), ftype.data(), vname, namlen.data(), &ivar,
          &ierr);
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(k, 1);
}

}  // namespace
}  // namespace loomkin::input
