/*
 * Fills a refusal's pattern in one left-to-right pass, shrinking the pattern view as it goes, so
 * inserted text is never searched for places.
 */
#include "model/refusal.hpp"

#include <utility>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::translate::internal {

ZelkModelError translation(std::string_view pattern, std::initializer_list<Piece> pieces) {
  std::string text;
  const Piece* next = pieces.begin();
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}")) {
    if (next == pieces.end()) error::internal_fault("a refusal has more places than pieces");
    text += pattern.substr(0, at);
    if (next->whole) {
      text += next->text;
    } else {
      append_quote(text, next->text);
    }
    ++next;
    // With "n {} is", `at` is 2, so four characters go and " is" is left to search.
    pattern.remove_prefix(at + 2);
  }
  if (next != pieces.end()) error::internal_fault("a refusal has more pieces than places");
  // What follows the last place, or the whole pattern when it has none.
  text += pattern;
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

}  // namespace zelkmodel::translate::internal
