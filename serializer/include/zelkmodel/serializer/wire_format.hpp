// wire_format.hpp: the building blocks of the proto3 wire format shared by the writer and
// the reader: byte buffers, wire types, keys and varint sizes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelkmodel::serializer {

/// An owned byte buffer: every encoded message and blob.
using Bytes = std::vector<std::uint8_t>;
/// Borrowed bytes: the input of every reader.
using ByteView = std::span<const std::uint8_t>;

/// The six wire types; the numbers are those of the key's low three bits (6 and 7 are invalid).
enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

/// The name used in failure texts ("Varint", "LengthDelimited", ...).
[[nodiscard]] std::string_view wire_type_name(WireType type) noexcept;

/// The largest field number a key can carry.
inline constexpr std::uint32_t kMaxFieldNumber = (1u << 29) - 1;

/// Bytes the varint of `value` takes: 1 to 10.
[[nodiscard]] constexpr std::size_t varint_size(std::uint64_t value) noexcept {
  return value < 0x80 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 6) / 7;
}

/// The key of `field` with `type`. Precondition: 1 <= field <= kMaxFieldNumber.
[[nodiscard]] constexpr std::uint32_t make_key(std::uint32_t field, WireType type) noexcept {
  return (field << 3) | static_cast<std::uint32_t>(type);
}

/// Bytes the key of `field` takes (the wire type never changes it).
[[nodiscard]] constexpr std::size_t key_size(std::uint32_t field) noexcept {
  return varint_size(std::uint64_t{field} << 3);
}

/// The varint form of a scalar: two's complement sign extension for signed values (a
/// negative int32 takes ten bytes, as proto3 requires), 0 or 1 for booleans.
template <class T>
[[nodiscard]] constexpr std::uint64_t varint_value(T value) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

}  // namespace zelkmodel::serializer
