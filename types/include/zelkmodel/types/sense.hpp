// sense.hpp: the optimisation sense of a model.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::types {

/// Optimisation sense.
enum class Sense : std::uint8_t { Minimize = 0, Maximize = 1 };

/// "Minimize" or "Maximize".
[[nodiscard]] std::string_view text(Sense s) noexcept;

}  // namespace zelkmodel::types
