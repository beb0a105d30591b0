// ctype.hpp: the type of a constraint, as model specs count them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::types {

/// Constraint type. The discriminants are the bit positions of `CtypeSet`.
enum class Ctype : std::uint8_t {
  Unconstrained = 0,
  Equality = 1,
  Inequality = 2,
  LessEqual = 3,
  GreaterEqual = 4,
};

/// Number of members: one more than the last.
inline constexpr std::uint8_t kNumCtypes = static_cast<std::uint8_t>(Ctype::GreaterEqual) + 1;

/// The member's text ("Unconstrained", "Equality", ...).
[[nodiscard]] std::string_view text(Ctype c) noexcept;

}  // namespace zelkmodel::types
