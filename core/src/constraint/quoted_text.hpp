// quoted_text.hpp: names in debug texts, which may hold any character.
#pragma once

#include <string>
#include <string_view>

namespace zelkmodel::core::internal {

/// `text` in double quotes, with '"' and '\' escaped by a backslash.
[[nodiscard]] inline std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out += '"';
}

}  // namespace zelkmodel::core::internal
