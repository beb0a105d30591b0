// name_key.hpp: hashing and equality of text keys that accept string views, so that maps
// keyed by owned names are searched without building a string.
#pragma once

#include <functional>
#include <string_view>

namespace zelkmodel::core::internal {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace zelkmodel::core::internal
