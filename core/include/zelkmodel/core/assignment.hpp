// assignment.hpp: the typed value of one solution cell, and the kinds of solution columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zelkmodel::core {

/// The kind of a solution column and of a cell value, in this fixed order. There is no kind
/// for inverted twins: their value is always 1 minus their binary variable's.
enum class ColKind : std::uint8_t { Binary = 0, Spin = 1, Integer = 2, Real = 3 };

/// "binary", "spin", "integer" or "real": the word that `Dtype` errors carry.
[[nodiscard]] std::string_view kind_word(ColKind kind) noexcept;

/// One cell value: Binary (u8), Spin (i8), Integer (i64) or Real (f64). The alternative's
/// index is its `ColKind`.
class Assignment {
 public:
  using Value = std::variant<std::uint8_t, std::int8_t, std::int64_t, double>;

  static Assignment binary(std::uint8_t v) { return Assignment(Value(std::in_place_index<0>, v)); }
  static Assignment spin(std::int8_t v) { return Assignment(Value(std::in_place_index<1>, v)); }
  static Assignment integer(std::int64_t v) { return Assignment(Value(std::in_place_index<2>, v)); }
  static Assignment real(double v) { return Assignment(Value(std::in_place_index<3>, v)); }

  [[nodiscard]] ColKind kind() const noexcept { return static_cast<ColKind>(value_.index()); }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  /// Binary, Spin and Integer in decimal ("-1", "42"); Real as the shared number text with
  /// ".0" appended when that text has no "." (2 gives "2.0", NaN gives "NaN.0", -0 "-0.0").
  [[nodiscard]] std::string text() const;
  /// Appends `text()`.
  void append_text(std::string& out) const;

  /// Same kind and equal values (a Real NaN equals nothing).
  friend bool operator==(const Assignment&, const Assignment&) = default;

 private:
  explicit Assignment(Value v) : value_(v) {}
  Value value_;
};

}  // namespace zelkmodel::core
