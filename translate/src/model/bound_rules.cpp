#include "model/bound_rules.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::internal {

bool is_whole(double value) noexcept { return !(std::abs(value - std::trunc(value)) >= kEpsilon); }

ZelkModelError bound_error(std::string_view before, std::string_view name, double value,
                           std::string_view after) {
  std::string text(before);
  text += name;
  text += "'. Is ";
  types::append_number(text, value);
  text += after;
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

}  // namespace zelkmodel::translate::internal
