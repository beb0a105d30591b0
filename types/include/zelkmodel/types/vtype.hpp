// vtype.hpp: the type of a decision variable.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::types {

/// Variable type. The discriminants are the bit positions of `VtypeSet` and the serialised
/// values, so the order is fixed.
enum class Vtype : std::uint8_t { Binary = 0, InvertedBinary = 1, Spin = 2, Integer = 3, Real = 4 };

/// Number of members: one more than the last.
inline constexpr std::uint8_t kNumVtypes = static_cast<std::uint8_t>(Vtype::Real) + 1;

/// The member's text ("Binary", "InvertedBinary", ...).
[[nodiscard]] std::string_view text(Vtype v) noexcept;

}  // namespace zelkmodel::types
