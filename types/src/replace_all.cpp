/*
 * Rewrites a string by copying the stretches between matches and the replacements into a new one,
 * which then takes its place.
 */
#include "zelkmodel/types/replace_all.hpp"

#include <utility>

namespace zelkmodel::types {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  // Room to grow only when each replacement lengthens the text.
  out.reserve(text.size() + (to.size() > from.size() ? text.size() / 2 : 0));
  std::size_t done = 0;
  for (; pos != std::string::npos; pos = text.find(from, done)) {
    out.append(text, done, pos - done);
    out += to;
    // Resuming behind the match keeps inserted text from being searched: aaa with aa to b gives
    // ba.
    done = pos + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

}  // namespace zelkmodel::types
