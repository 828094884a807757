/*
 * Keeps one list of family identifiers for the whole program, emptied by start_family_ids() and
 * filled in call order, and turns an identifier into text.
 */
#include "input/family_ids.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "host/fixed_text.h"

namespace loomkin::input {
namespace {

std::vector<FamilyId> ids;

}  // namespace

void start_family_ids() { std::vector<FamilyId>().swap(ids); }

void add_family_id(const FamilyId& id) { ids.push_back(id); }

std::span<const FamilyId> family_ids() { return ids; }

std::string family_id_text(const FamilyId& id) {
  if (!id.text.empty()) return id.text;
  if (id.character) {
    char text[sizeof id.value];
    std::memcpy(text, &id.value, sizeof text);
    // The copied bytes carry no terminator when they are all in use, so the search for one is
    // bounded by the size.
    const std::string_view chars(text, strnlen(text, sizeof text));
    return std::string(host::trim_right(chars));
  }
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, id.value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace loomkin::input
