// translation_target.hpp: the formats a model can be translated to.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelkmodel::translate {

/// A translation format. Stored in one byte; the numbers are fixed.
/// No operation takes a target: callers choose the translator themselves.
enum class TranslationTarget : std::uint8_t { Qubo = 0, Lp = 1, Mps = 2, Bqm = 3, Cqm = 4 };

/// The member's name: "Qubo", "Lp", "Mps", "Bqm" or "Cqm".
[[nodiscard]] std::string_view text(TranslationTarget target) noexcept;

}  // namespace zelkmodel::translate
