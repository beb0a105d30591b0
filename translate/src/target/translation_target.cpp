/*
 * Turns a translation target into its fixed name, a view of a string literal that stays valid for
 * the whole program.
 */
#include "zelkmodel/translate/translation_target.hpp"

namespace zelkmodel::translate {

std::string_view text(TranslationTarget target) noexcept {
  switch (target) {
    case TranslationTarget::Qubo:
      return "Qubo";
    case TranslationTarget::Lp:
      return "Lp";
    case TranslationTarget::Mps:
      return "Mps";
    case TranslationTarget::Bqm:
      return "Bqm";
    case TranslationTarget::Cqm:
      return "Cqm";
  }
  // Reached for a value no case names, such as one cast from an integer.
  return "";
}

}  // namespace zelkmodel::translate
