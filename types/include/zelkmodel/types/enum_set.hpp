// enum_set.hpp: one-byte bit sets over the small enumerations (`VtypeSet`, `CtypeSet`).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "zelkmodel/types/ctype.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::types {

/// A set of members of `E`, bit i standing for the member with discriminant i. Values
/// compare by their bits; the empty set is a valid value.
template <class E, std::uint8_t N>
class EnumSet {
 public:
  static constexpr std::uint8_t kMask = static_cast<std::uint8_t>((1u << N) - 1);

  constexpr EnumSet() = default;
  /// The set holding exactly `member`; comparing with it tests "this member and nothing else".
  constexpr EnumSet(E member) : bits_(bit(member)) {}  // NOLINT: implicit on purpose
  constexpr EnumSet(std::initializer_list<E> members) {
    for (E m : members) bits_ |= bit(m);
  }
  /// The set with the given bits (higher bits dropped); used by decoders.
  static constexpr EnumSet from_bits(std::uint8_t bits) {
    EnumSet s;
    s.bits_ = bits & kMask;
    return s;
  }

  [[nodiscard]] constexpr std::uint8_t bits() const { return bits_; }
  [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
  [[nodiscard]] constexpr bool contains(E member) const { return (bits_ & bit(member)) != 0; }
  /// Whether every member of this set is in `other`.
  [[nodiscard]] constexpr bool is_subset(EnumSet other) const {
    return (bits_ & ~other.bits_) == 0;
  }
  constexpr void insert(E member) { bits_ |= bit(member); }

  constexpr EnumSet operator|(EnumSet o) const { return from_bits(bits_ | o.bits_); }
  constexpr EnumSet operator&(EnumSet o) const { return from_bits(bits_ & o.bits_); }
  /// The complement within the N members: the negation of one member is the other N - 1.
  constexpr EnumSet operator~() const { return from_bits(static_cast<std::uint8_t>(~bits_)); }
  friend constexpr bool operator==(EnumSet a, EnumSet b) = default;

  /// The members' texts in ascending discriminant order joined by " | "; empty set: "".
  [[nodiscard]] std::string text() const {
    std::string out;
    for (std::uint8_t i = 0; i < N; ++i) {
      if ((bits_ >> i) & 1u) {
        if (!out.empty()) out += " | ";
        out += types::text(static_cast<E>(i));
      }
    }
    return out;
  }

 private:
  static constexpr std::uint8_t bit(E m) {
    return static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(m));
  }
  std::uint8_t bits_ = 0;
};

using VtypeSet = EnumSet<Vtype, kNumVtypes>;
using CtypeSet = EnumSet<Ctype, kNumCtypes>;

/// The set of the listed types; repeats count once.
[[nodiscard]] VtypeSet to_enumset(std::span<const Vtype> members);
/// The set of the listed types; each `Inequality` also adds `LessEqual` and `GreaterEqual`.
[[nodiscard]] CtypeSet to_enumset(std::span<const Ctype> members);

}  // namespace zelkmodel::types
