// comparator.hpp: how a constraint compares its left-hand side with its right-hand side.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::types {

/// Constraint comparator.
enum class Comparator : std::uint8_t { Eq = 0, Le = 1, Ge = 2 };

/// "==", "<=" or ">=".
[[nodiscard]] std::string_view text(Comparator c) noexcept;

}  // namespace zelkmodel::types
