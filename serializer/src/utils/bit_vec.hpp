// bit_vec.hpp: packed bits, least significant bit first within each byte: bit b is
// (byte b / 8) & (1 << b % 8). The bit arrays and result matrices of the solution message
// take this form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer::internal {

/// A growable bit vector. The bits past `size()` in the last byte are always 0, so `bytes()`
/// is the wire form as it stands.
class BitVec {
 public:
  BitVec() = default;
  /// `num_bits` bits, each `value`.
  BitVec(std::size_t num_bits, bool value)
      : bytes_((num_bits + 7) / 8, value ? 0xFF : 0x00), size_(num_bits) {
    clear_tail();
  }

  /// Room for `num_bits` bits in all without reallocating.
  void reserve(std::size_t num_bits) { bytes_.reserve((num_bits + 7) / 8); }
  void push_back(bool bit) {
    if (size_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= mask(size_);
    ++size_;
  }
  /// Precondition: index < size() (an internal fault otherwise).
  void set(std::size_t index, bool bit) {
    check(index);
    if (bit) {
      bytes_[index / 8] |= mask(index);
    } else {
      bytes_[index / 8] &= static_cast<std::uint8_t>(~mask(index));
    }
  }
  /// Precondition: index < size() (an internal fault otherwise).
  [[nodiscard]] bool operator[](std::size_t index) const {
    check(index);
    return (bytes_[index / 8] & mask(index)) != 0;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /// ceil(size() / 8) bytes. Invalidated by any change.
  [[nodiscard]] ByteView bytes() const noexcept { return bytes_; }

 private:
  static std::uint8_t mask(std::size_t index) noexcept {
    return static_cast<std::uint8_t>(1u << (index % 8));
  }
  void check(std::size_t index) const {
    if (index >= size_) error::internal_fault("bit index beyond the end of a bit vector");
  }
  void clear_tail() {
    if (size_ % 8 != 0) bytes_.back() &= static_cast<std::uint8_t>(mask(size_) - 1);
  }

  Bytes bytes_;
  std::size_t size_ = 0;
};

/// The first bits of borrowed bytes: as many as the bytes hold, at most `limit`. Reading
/// never goes past the bytes, whatever count the data announced.
class BitView {
 public:
  BitView(ByteView bytes, std::uint64_t limit)
      : bytes_(bytes),
        size_(static_cast<std::size_t>(
            std::min<std::uint64_t>(limit, std::uint64_t{bytes.size()} * 8))) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /// Precondition: index < size() (an internal fault otherwise).
  [[nodiscard]] bool operator[](std::size_t index) const {
    if (index >= size_) error::internal_fault("bit index beyond the end of a bit view");
    return ((bytes_[index / 8] >> (index % 8)) & 1) != 0;
  }

 private:
  ByteView bytes_;
  std::size_t size_;
};

}  // namespace zelkmodel::serializer::internal
