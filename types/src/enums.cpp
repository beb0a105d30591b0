// Texts of the small enumerations and building their sets.
#include <array>

#include "zelkmodel/types/comparator.hpp"
#include "zelkmodel/types/ctype.hpp"
#include "zelkmodel/types/enum_set.hpp"
#include "zelkmodel/types/sense.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::types {

std::string_view text(Vtype v) noexcept {
  static constexpr auto kTexts =
      std::to_array<std::string_view>({"Binary", "InvertedBinary", "Spin", "Integer", "Real"});
  // Catches a missing or surplus text but not a swapped one: the texts must follow the
  // discriminants, as the lookup goes by position.
  static_assert(kTexts.size() == kNumVtypes);
  return kTexts[static_cast<std::size_t>(v)];
}

std::string_view text(Ctype c) noexcept {
  static constexpr auto kTexts = std::to_array<std::string_view>(
      {"Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"});
  static_assert(kTexts.size() == kNumCtypes);
  return kTexts[static_cast<std::size_t>(c)];
}

std::string_view text(Sense s) noexcept { return s == Sense::Minimize ? "Minimize" : "Maximize"; }

std::string_view text(Comparator c) noexcept {
  // Comparator has no member count to check against, so a new member needs its text and the array
  // size changed here together.
  static constexpr std::array<std::string_view, 3> kTexts = {"==", "<=", ">="};
  return kTexts[static_cast<std::size_t>(c)];
}

VtypeSet to_enumset(std::span<const Vtype> members) {
  VtypeSet set;
  for (Vtype v : members) set.insert(v);
  return set;
}

CtypeSet to_enumset(std::span<const Ctype> members) {
  CtypeSet set;
  for (Ctype c : members) {
    if (c == Ctype::Inequality) {
      // Specs::satisfies compares sets as stored, so both directions must be in the set for an own
      // LessEqual to be a subset of a listed Inequality. {Inequality} gives bits 2, 3 and 4, that
      // is 28; a lone LessEqual sets just bit 3.
      set = set | CtypeSet{Ctype::Inequality, Ctype::LessEqual, Ctype::GreaterEqual};
    } else {
      set.insert(c);
    }
  }
  return set;
}

}  // namespace zelkmodel::types
