// debug_text.hpp: the structural debug text of the expression types, in a compact form
// ("Name { a: 1, b: [] }") and a multi-line form (each field or item on its own line,
// indented by four spaces and followed by a comma).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkmodel::core::internal {

/// One named field of a record.
struct DebugField {
  std::string_view name;
  std::string value;
};

/// "Name { a: x, b: y }", or each field on its own line.
[[nodiscard]] std::string debug_record(std::string_view name,
                                       std::initializer_list<DebugField> fields, bool multiline);
/// "Name(value)", or the value on its own line.
[[nodiscard]] std::string debug_tuple(std::string_view name, const std::string& value,
                                      bool multiline);
/// "[a, b]", or each item on its own line; "[]" when empty.
[[nodiscard]] std::string debug_list(const std::vector<std::string>& items, bool multiline);
/// "{k: v, k: v}", or each pair on its own line; "{}" when empty.
[[nodiscard]] std::string debug_map(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    bool multiline);
/// `text` in double quotes (keys hold only digits and '-', so nothing needs escaping).
[[nodiscard]] std::string debug_quoted(std::string_view text);
/// The number text of `value`.
[[nodiscard]] std::string debug_number(double value);
/// An unsigned integer in decimal.
[[nodiscard]] std::string debug_integer(std::uint64_t value);

}  // namespace zelkmodel::core::internal
