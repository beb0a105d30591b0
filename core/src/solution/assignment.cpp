/*
 * Turns one assigned value into text. `text` runs `append_text` on an empty string, and
 * `append_text` picks the variant alternative by `kind()`, so the alternative's index has to agree
 * with the kind.
 */
#include "zelkmodel/core/assignment.hpp"

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {

std::string_view kind_word(ColKind kind) noexcept {
  switch (kind) {
    case ColKind::Binary:
      return "binary";
    case ColKind::Spin:
      return "spin";
    case ColKind::Integer:
      return "integer";
    case ColKind::Real:
      return "real";
  }
  return "real";
}

void Assignment::append_text(std::string& out) const {
  switch (kind()) {
    case ColKind::Binary:
      types::append_integer(out, std::uint64_t{std::get<0>(value_)});
      return;
    case ColKind::Spin:
      types::append_integer(out, std::int64_t{std::get<1>(value_)});
      return;
    case ColKind::Integer:
      types::append_integer(out, std::get<2>(value_));
      return;
    case ColKind::Real:
      break;
  }
  // Only what this call appends is searched, so a point already in `out` cannot suppress the ".0"
  // that marks a whole Real value.
  const std::size_t start = out.size();
  types::append_number(out, std::get<3>(value_));
  if (out.find('.', start) == std::string::npos) out += ".0";
}

std::string Assignment::text() const {
  std::string out;
  append_text(out);
  return out;
}

}  // namespace zelkmodel::core
