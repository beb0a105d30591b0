// value_source.hpp: which energy list of a solution a statistic reads.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::core {

/// `Raw` reads the raw energies, `Obj` the objective values; an absent source means `Obj`.
enum class ValueSource : std::uint8_t { Raw = 0, Obj = 1 };

/// The name of the list read: "raw_energies" or "obj_values".
[[nodiscard]] std::string_view text(ValueSource source) noexcept;

}  // namespace zelkmodel::core
