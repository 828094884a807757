// The identifiers of the families a job's assembly stored, in storage
// order, so that what is said of a family can name it as the data file does.
#pragma once

#include <span>
#include <string>

#include "input/family_assembly.h"

namespace loomkin::input {

// Forgets the identifiers of the previous job.
void start_family_ids();
// The identifier of the family just stored.
void add_family_id(const FamilyId& id);
// The identifiers of the families stored since the start, one per family.
std::span<const FamilyId> family_ids();

// An identifier as text: its text where it has one; a character one as its
// characters without trailing blanks; a number as the shortest text that
// reads back as it.
std::string family_id_text(const FamilyId& id);

}  // namespace loomkin::input
