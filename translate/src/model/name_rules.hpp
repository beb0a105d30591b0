// name_rules.hpp: which names LP and MPS text can carry. The readers and the writers ask the
// same questions, so a name one side accepts the other side accepts too.
#pragma once

#include <optional>
#include <string_view>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::internal {

/// What a name is: the subject of the refusal's text.
enum class NameKind : std::uint8_t { Variable, Constraint, Model };

/// Whether `word`, in any letter case, starts an LP section header: such a word at the start
/// of a line reads as the header, so it is never a variable.
[[nodiscard]] bool is_lp_keyword(std::string_view word) noexcept;

/// Why LP text cannot carry `name` as a name of `kind`, or nullopt when it can. Variable
/// names are the tokenizer's names (ASCII letters, digits and "_" for names the environment
/// takes) that are no keyword and not inf, infinity or nan; constraint names hold no white
/// space, control character, ":", "\", comparator character or one of + - * / ^ [ ], which
/// other readers refuse in names; model names hold no control character, line separator or
/// ":" and no white space at either end.
[[nodiscard]] std::optional<std::string_view> lp_name_fault(NameKind kind,
                                                            std::string_view name) noexcept;

/// Why MPS text cannot carry `name` as a name of `kind`, or nullopt when it can: fields hold
/// no white space or control character and are not empty, a row is not named MARKER, the
/// word that makes a COLUMNS line a marker, and a column obeys the variable name rule of
/// `core::name_rule_violation`, by which the reader makes it.
[[nodiscard]] std::optional<std::string_view> mps_name_fault(NameKind kind,
                                                             std::string_view name) noexcept;

/// The `Translation` error "{format} files cannot carry the {kind} name '{name}': {fault}".
[[nodiscard]] ZelkModelError name_error(std::string_view format, NameKind kind,
                                        std::string_view name, std::string_view fault);

/// Whether the second field of a COLUMNS line marks a marker line: MARKER, quoted or not.
[[nodiscard]] bool is_marker_word(std::string_view field) noexcept;

}  // namespace zelkmodel::translate::internal
