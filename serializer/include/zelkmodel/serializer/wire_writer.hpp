// wire_writer.hpp: proto3 encoding in two passes over one message-writing function: the
// first counts the exact size, the second writes into one buffer of that size, or through a
// small window into a `WireDrain` (a compressor, a hasher), so that a message far larger than
// memory is never held whole.
//
// Example:
//   Bytes b = encode_message([&](auto& sink) {
//     sink.uint32_field(2, 4);                    // 10 04
//     sink.packed_varints(3, std::array{0u, 7u});  // 1A 02 00 07
//   });
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer {

/// Thrown out of a message writer when a sink's cancellation poll answers stop, so that the
/// writer's loops end at once. It never leaves the library's encoders: the function that
/// starts an encoding catches it and returns `core::interrupted()` (`stopped_writing`).
struct WritingStopped {};

/// Runs `work()`, a `Result`-returning encoding, turning `WritingStopped` into
/// `core::interrupted()`.
template <class Work>
[[nodiscard]] auto stopped_writing(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const WritingStopped&) {
    return core::interrupted();
  }
}

/// Counts `units` of a writer's work, throwing `WritingStopped` when the poll answers stop.
inline void poll_writing(core::CancelPoll& poll, std::uint64_t units = 1) {
  if (poll.cancelled(units)) [[unlikely]]
    throw WritingStopped{};
}

/// Whether a length-delimited record is written when its content is empty.
enum class Presence : std::uint8_t { Always, WhenNotEmpty };

/// Calls `each(item)` for every item of `items`, counting them in `poll` a block at a time
/// (`poll_writing`): the loops that build a message before it is written.
template <class T, class Each>
void for_each_polled(std::span<T> items, core::CancelPoll& poll, Each&& each) {
  for (std::size_t at = 0; at < items.size(); at += core::kCancelPollSteps) {
    const std::span<T> block =
        items.subspan(at, std::min<std::size_t>(core::kCancelPollSteps, items.size() - at));
    poll_writing(poll, block.size());
    for (T& item : block) each(item);
  }
}

/// The field operations shared by both passes. A message writer is a function `emit(sink)`
/// generic over the sink; both passes must make the same calls in the same order, so `emit`
/// must read state that does not change between them.
///
/// The operations follow proto3's writing conventions: a scalar is left out when it is 0
/// (a double when it equals 0.0, so -0.0 is left out and NaN is written), a packed list and
/// a string or bytes field when empty; repeated strings write one record per element,
/// empty ones too; `optional_*` write whenever a value is present, 0 included.
/// Field numbers must lie in 1 ..= kMaxFieldNumber.
///
/// Besides `raw_varint`, `raw_fixed64`, `raw_bytes` and `nested`, a sink has `raw_zeros(n)`:
/// n zero bytes, which no sink writes one by one (the dense lists of the version-0 messages
/// are mostly such runs), and `nested_of_length`, a record whose length (and longest run of
/// zeros) the writer computes itself, so that counting it takes no walk over its content.
template <class Sink>
class WireSink {
 public:
  void uint32_field(std::uint32_t field, std::uint32_t v) { varint_field(field, v); }
  void uint64_field(std::uint32_t field, std::uint64_t v) { varint_field(field, v); }
  void int32_field(std::uint32_t field, std::int32_t v) { varint_field(field, v); }
  void int64_field(std::uint32_t field, std::int64_t v) { varint_field(field, v); }
  void bool_field(std::uint32_t field, bool v) { varint_field(field, v); }
  void double_field(std::uint32_t field, double v) {
    if (v != 0.0) optional_double(field, v);
  }
  void string_field(std::uint32_t field, std::string_view v) {
    if (!v.empty()) optional_string(field, v);
  }
  void bytes_field(std::uint32_t field, ByteView v) {
    if (!v.empty()) optional_bytes(field, v);
  }

  void optional_uint32(std::uint32_t field, std::optional<std::uint32_t> v) {
    if (v) key_and_varint(field, *v);
  }
  void optional_uint64(std::uint32_t field, std::optional<std::uint64_t> v) {
    if (v) key_and_varint(field, *v);
  }
  void optional_double(std::uint32_t field, std::optional<double> v) {
    if (!v) return;
    self().raw_varint(make_key(field, WireType::SixtyFourBit));
    self().raw_double(*v);
  }
  void optional_string(std::uint32_t field, std::optional<std::string_view> v) {
    if (v) record(field, *v);
  }
  void optional_bytes(std::uint32_t field, std::optional<ByteView> v) {
    if (v) record(field, *v);
  }

  /// One record per element, empty elements included.
  template <std::ranges::input_range R>
  void repeated_strings(std::uint32_t field, const R& values) {
    for (const auto& v : values) record(field, std::string_view(v));
  }

  /// One packed record of varints (unsigned, signed or bool elements); nothing when empty.
  /// The range is walked once per pass, so a lazy view serves as well as a container.
  template <std::ranges::forward_range R>
  void packed_varints(std::uint32_t field, const R& values) {
    if (std::ranges::empty(values)) return;
    self().nested(field, [&](auto& sink) {
      for (const auto v : values) sink.raw_varint(varint_value(v));
    });
  }
  /// One packed record of little-endian doubles; nothing when empty.
  template <std::ranges::forward_range R>
  void packed_doubles(std::uint32_t field, const R& values) {
    if (std::ranges::empty(values)) return;
    self().nested(field, [&](auto& sink) {
      for (const double v : values) sink.raw_double(v);
    });
  }

  void raw_double(double v) { self().raw_fixed64(std::bit_cast<std::uint64_t>(v)); }
  void raw_bytes(std::string_view v) {
    self().raw_bytes(ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
  }

 private:
  Sink& self() { return static_cast<Sink&>(*this); }
  template <class T>
  void varint_field(std::uint32_t field, T v) {
    if (v != T{}) key_and_varint(field, varint_value(v));
  }
  void key_and_varint(std::uint32_t field, std::uint64_t v) {
    self().raw_varint(make_key(field, WireType::Varint));
    self().raw_varint(v);
  }
  void record(std::uint32_t field, std::string_view v) {
    self().raw_varint(make_key(field, WireType::LengthDelimited));
    self().raw_varint(v.size());
    raw_bytes(v);
  }
  void record(std::uint32_t field, ByteView v) {
    self().raw_varint(make_key(field, WireType::LengthDelimited));
    self().raw_varint(v.size());
    self().raw_bytes(v);
  }
};

/// The first pass: adds up the bytes each operation would write, and remembers the content
/// length of every nested record in the order the records start. Polls at the end of each
/// nested record, by its length.
class SizeCounter : public WireSink<SizeCounter> {
 public:
  /// A counter that, with `bound_zero_runs`, also bounds the longest run of zeros (see
  /// `longest_zero_run`), which costs a walk over the ids of the dense lists.
  explicit SizeCounter(bool bound_zero_runs = false) : bound_zero_runs_(bound_zero_runs) {}

  using WireSink::raw_bytes;
  void raw_varint(std::uint64_t v) { total_ += varint_size(v); }
  void raw_fixed64(std::uint64_t) { total_ += 8; }
  void raw_bytes(ByteView v) { total_ += v.size(); }
  void raw_zeros(std::uint64_t n) {
    total_ += n;
    longest_zero_run_ = std::max(longest_zero_run_, n);
  }

  /// A length-delimited record whose content `body(sink)` writes: a nested message or a
  /// packed run produced on the fly.
  template <class Body>
  void nested(std::uint32_t field, Body&& body, Presence presence = Presence::Always) {
    const std::size_t slot = lengths_.size();
    lengths_.push_back(0);
    const std::size_t start = total_;
    body(*this);
    const std::size_t length = total_ - start;
    lengths_[slot] = length;
    if (length != 0 || presence == Presence::Always) {
      total_ += key_size(field) + varint_size(length);
    }
    poll_writing(poll_, 1 + length / 8);
  }

  /// A record whose content `body(sink)` writes in `length` bytes, computed by its caller:
  /// counted without running `body`. `longest_zero_run()` gives the longest run of zeros of
  /// one `raw_zeros` in `body`, or more; it runs only when this counter bounds runs.
  template <class LongestRun, class Body>
  void nested_of_length(std::uint32_t field, std::uint64_t length, LongestRun&& longest_zero_run,
                        Body&& /*body*/) {
    lengths_.push_back(length);
    total_ += key_size(field) + varint_size(length) + length;
    if (bound_zero_runs_) longest_zero_run_ = std::max(longest_zero_run_, longest_zero_run());
    poll_writing(poll_, 1 + length / 8);
  }

  /// The counted size.
  [[nodiscard]] std::size_t size() const noexcept { return total_; }
  /// Content lengths of the nested records, in the order they start.
  [[nodiscard]] std::span<const std::size_t> lengths() const noexcept { return lengths_; }
  /// With `bound_zero_runs`, no run of zeros that one `raw_zeros` writes is longer than this.
  [[nodiscard]] std::uint64_t longest_zero_run() const noexcept { return longest_zero_run_; }

 private:
  std::size_t total_ = 0;
  std::uint64_t longest_zero_run_ = 0;
  bool bound_zero_runs_ = false;
  std::vector<std::size_t> lengths_;
  core::CancelPoll poll_;
};

/// Where a `WireWriter` over a window sends the message: its bytes a window at a time, in
/// order, and the long runs of zero bytes between them as their length alone.
class WireDrain {
 public:
  /// The next `bytes` of the message.
  virtual void write(ByteView bytes) = 0;
  /// The next `n` bytes of the message, all zero.
  virtual void zeros(std::uint64_t n) = 0;

 protected:
  WireDrain() = default;
  WireDrain(const WireDrain&) = default;
  WireDrain& operator=(const WireDrain&) = default;
  ~WireDrain() = default;
};

/// The second pass: writes into a buffer of exactly the counted size, or through a window
/// into a `WireDrain`, taking each nested record's length from the first pass. Writing past
/// the counted size, or a nested record whose content differs from its counted length, is an
/// internal fault (the two passes differed). Polls at the start of each nested record, by
/// its length.
class WireWriter : public WireSink<WireWriter> {
 public:
  /// Zero runs at least this long go to a drain as `zeros`; shorter ones are written.
  static constexpr std::size_t kDrainedZeros = 64;

  /// Writes into `out`, which must be all zeros (runs of zeros are stepped over, not
  /// written) and as long as the message.
  WireWriter(std::span<std::uint8_t> out, std::span<const std::size_t> lengths)
      : begin_(out.data()),
        pos_(out.data()),
        end_(out.data() + out.size()),
        size_(out.size()),
        lengths_(lengths) {}
  /// Writes the message `counter` counted through `window` (at least kDrainedZeros bytes,
  /// any content) into `drain`, which gets the window's bytes whenever it fills and at
  /// `finish`, and each run of at least kDrainedZeros zero bytes as its length.
  WireWriter(std::span<std::uint8_t> window, const SizeCounter& counter, WireDrain& drain)
      : begin_(window.data()),
        pos_(window.data()),
        end_(window.data() + window.size()),
        size_(counter.size()),
        lengths_(counter.lengths()),
        drain_(&drain) {}

  using WireSink::raw_bytes;
  void raw_varint(std::uint64_t v) {
    if (end_ - pos_ < 10) [[unlikely]]
      room(varint_size(v));
    while (v >= 0x80) {
      *pos_++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *pos_++ = static_cast<std::uint8_t>(v);
  }
  void raw_fixed64(std::uint64_t v) {
    if (end_ - pos_ < 8) [[unlikely]]
      room(8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    std::memcpy(pos_, &v, 8);
    pos_ += 8;
  }
  void raw_bytes(ByteView v) {
    if (static_cast<std::size_t>(end_ - pos_) < v.size()) [[unlikely]] {
      if (drain_ == nullptr) passes_differ();
      return drain_bytes(v);
    }
    if (!v.empty()) std::memcpy(pos_, v.data(), v.size());
    pos_ += v.size();
  }
  void raw_zeros(std::uint64_t n) {
    if (drain_ == nullptr) {
      if (static_cast<std::uint64_t>(end_ - pos_) < n) passes_differ();
      pos_ += n;
    } else if (n >= kDrainedZeros || static_cast<std::uint64_t>(end_ - pos_) < n) {
      drain_zeros(n);
    } else {
      std::memset(pos_, 0, n);
      pos_ += n;
    }
  }

  template <class Body>
  void nested(std::uint32_t field, Body&& body, Presence presence = Presence::Always) {
    const std::size_t length = take_length();
    poll_writing(poll_, 1 + length / 8);
    if (length != 0 || presence == Presence::Always) {
      raw_varint(make_key(field, WireType::LengthDelimited));
      raw_varint(length);
    }
    const std::uint8_t* start = pos_;
    const std::uint64_t drained = drained_;
    body(*this);
    if (drained_ - drained + static_cast<std::uint64_t>(pos_ - start) != length) passes_differ();
  }

  /// `nested` for a record whose content the caller sized (see `SizeCounter`).
  template <class LongestRun, class Body>
  void nested_of_length(std::uint32_t field, std::uint64_t /*length*/,
                        LongestRun&& /*longest_zero_run*/, Body&& body) {
    nested(field, std::forward<Body>(body));
  }

  /// Hands what is left to the drain, and checks that the message took the counted size and
  /// used up the counted lengths.
  void finish();

 private:
  // Bytes of the message written so far.
  [[nodiscard]] std::uint64_t position() const noexcept {
    return drained_ + static_cast<std::uint64_t>(pos_ - begin_);
  }
  // Makes room for `n` bytes (n <= 10): drains the window, or faults without a drain.
  void room(std::size_t n);
  void count_drained(std::uint64_t n);
  void drain_window();
  void drain_bytes(ByteView v);
  void drain_zeros(std::uint64_t n);
  std::size_t take_length() {
    if (next_length_ >= lengths_.size()) passes_differ();
    return lengths_[next_length_++];
  }
  [[noreturn]] static void passes_differ();

  std::uint8_t* begin_;
  std::uint8_t* pos_;
  std::uint8_t* end_;
  std::uint64_t size_;
  std::span<const std::size_t> lengths_;
  WireDrain* drain_ = nullptr;
  std::uint64_t drained_ = 0;
  std::size_t next_length_ = 0;
  core::CancelPoll poll_;
};

/// Encodes one message: runs `emit(sink)` on a `SizeCounter`, allocates the buffer once at
/// the counted size and runs `emit` again on a `WireWriter` over it. Throws `WritingStopped`
/// when the sinks' polls answer stop (see `stopped_writing`).
template <class Emit>
[[nodiscard]] Bytes encode_message(Emit&& emit) {
  SizeCounter counter;
  emit(counter);
  Bytes out(counter.size());
  WireWriter writer(out, counter.lengths());
  emit(writer);
  writer.finish();
  return out;
}

/// Runs `emit`, whose message `counter` counted (`emit(counter)`), on a `WireWriter` into
/// `drain` through a window on the stack. Throws `WritingStopped` when a poll answers stop.
template <class Emit>
void drain_message(Emit&& emit, const SizeCounter& counter, WireDrain& drain) {
  std::array<std::uint8_t, std::size_t{1} << 14> window;
  WireWriter writer(window, counter, drain);
  emit(writer);
  writer.finish();
}

}  // namespace zelkmodel::serializer
