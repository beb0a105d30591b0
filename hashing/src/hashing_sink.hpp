// hashing_sink.hpp: the second pass of a message writer that feeds a hasher instead of a
// buffer, so a model of many megabytes is hashed without holding its bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "zelkmodel/core/siphash.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

/// Writes what `WireWriter` would write, into `hasher`, through a small buffer. Nested
/// records take their lengths from the first pass (`SizeCounter::lengths`). Polls at every
/// flush of the buffer (see `serializer::WritingStopped`).
class HashingSink : public serializer::WireSink<HashingSink> {
 public:
  HashingSink(core::SipHasher13& hasher, std::span<const std::size_t> lengths)
      : hasher_(hasher), lengths_(lengths) {}

  using WireSink::raw_bytes;
  void raw_varint(std::uint64_t v) {
    room(10);
    while (v >= 0x80) {
      buffer_[used_++] = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    buffer_[used_++] = static_cast<std::uint8_t>(v);
  }
  void raw_fixed64(std::uint64_t v) {
    room(8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(buffer_.data() + used_, &v, 8);
    used_ += 8;
  }
  void raw_bytes(serializer::ByteView v) {
    if (v.size() > buffer_.size() - used_) {
      flush();
      if (v.size() >= buffer_.size()) return feed(v);
    }
    if (!v.empty()) std::memcpy(buffer_.data() + used_, v.data(), v.size());
    used_ += v.size();
  }

  template <class Body>
  void nested(std::uint32_t field, Body&& body,
              serializer::Presence presence = serializer::Presence::Always) {
    if (next_length_ >= lengths_.size()) passes_differ();
    const std::size_t length = lengths_[next_length_++];
    if (length != 0 || presence == serializer::Presence::Always) {
      raw_varint(serializer::make_key(field, serializer::WireType::LengthDelimited));
      raw_varint(length);
    }
    body(*this);
  }

  /// Feeds what is left; checks that the pass wrote `size` bytes and used every length.
  void finish(std::uint64_t size) {
    flush();
    if (fed_ != size || next_length_ != lengths_.size()) passes_differ();
  }

 private:
  void room(std::size_t n) {
    if (buffer_.size() - used_ < n) flush();
  }
  void flush() {
    serializer::poll_writing(poll_, 1 + used_ / 8);
    feed(serializer::ByteView(buffer_.data(), used_));
    used_ = 0;
  }
  void feed(serializer::ByteView v) {
    hasher_.write(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    fed_ += v.size();
  }
  [[noreturn]] static void passes_differ() {
    error::internal_fault("hash message writer wrote differently than it counted");
  }

  core::SipHasher13& hasher_;
  std::span<const std::size_t> lengths_;
  std::size_t next_length_ = 0;
  std::array<std::uint8_t, 1 << 14> buffer_;
  std::size_t used_ = 0;
  std::uint64_t fed_ = 0;
  core::CancelPoll poll_;
};

}  // namespace zelkmodel::hashing
