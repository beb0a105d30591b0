// wire_reader.hpp: a strict proto3 reader that reads a message field by field into typed
// targets and reports the first protocol failure with the fields being read.
//
// Example:
//   return read_message<SerEnvironment>(bytes, "SerEnvironment", watch,
//                                       [](SerEnvironment& m, WireReader& r) {
//     switch (r.field()) {
//       case 2: r.read("varcount", m.varcount); break;
//       case 3: r.read("binary", m.binary); break;
//       default: break;  // unknown fields are skipped
//     }
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer {

/// A protocol failure: its description and the fields being read when it arose, innermost
/// first (empty when it lies in a key or in a skipped field).
struct WireError {
  std::string description;
  std::vector<error::DecodeContext> context;

  /// The `Decoding` error "failed to decode Protobuf message: Msg.field: ...description".
  [[nodiscard]] ZelkModelError to_error() const;
};

/// Records whether a reader's outcome hung on where its input ends: a key or value running
/// into the end, or the message ending there. A reader that is given the first bytes of a
/// longer payload and fails without reaching their end fails in the same way, with the same
/// text, on the whole payload: nothing it read or compared depends on what follows.
///
/// When the outcome was failing inside a field of the outermost message that the reader skips
/// (an unknown length-delimited field running into the end), `skipped` says where that field
/// lies: the whole payload fails there in the same way when it ends inside the field, and
/// reads as if the field were absent when it does not (see `Versioned::decompress`).
struct EndWatch {
  /// A skipped field: its key's first byte, its content's, and its declared content length.
  struct Skipped {
    const std::uint8_t* key_at;
    const std::uint8_t* content_at;
    std::uint64_t length;
  };
  bool reached = false;
  std::optional<Skipped> skipped;
};

/// Reads one message. Sticky: after the first failure every operation does nothing and
/// `next()` returns false, so a parse loop checks `failed()` once at its end.
///
/// Rules: keys above 2^32 - 1, wire types 6 and 7 and field number 0 fail; varints take at
/// most ten bytes; lengths and fixed-width values must lie within the input. A known field
/// read with `read` must carry its own wire type (repeated scalars also accept the packed
/// form and append; repeated strings and bytes append one element per occurrence; a
/// singular field keeps its last occurrence). Integers narrower than the varint keep its low
/// bits. Strings must be UTF-8. A field that is not read before the next `next()` is
/// skipped by its wire type, groups with their nesting up to the recursion limit.
///
/// Views (`std::string_view`, `ByteView` targets) point into the input and live as long as
/// it does.
class WireReader {
 public:
  /// A reader of the message named `message` (used in failure contexts) over `input`. When
  /// `watch` is given, it records whether the outcome hung on the end of `input`; embedded
  /// messages report to it too.
  WireReader(ByteView input, std::string_view message, EndWatch* watch = nullptr)
      : WireReader(input.data(), input.data() + input.size(), input.data() + input.size(), message,
                   kDepth, watch) {}

  /// Moves to the next field, skipping the current one if it was not read. False at the
  /// end of the input or after a failure.
  [[nodiscard]] bool next();
  /// The current field's number and wire type.
  [[nodiscard]] std::uint32_t field() const noexcept { return field_; }
  [[nodiscard]] WireType wire_type() const noexcept { return wire_type_; }

  /// Reads the current field into `out`; `name` is the field's name for failure texts.
  /// Each field is read at most once (a second read is an internal fault).
  void read(std::string_view name, std::uint32_t& out);
  void read(std::string_view name, std::uint64_t& out);
  void read(std::string_view name, std::int32_t& out);
  void read(std::string_view name, std::int64_t& out);
  void read(std::string_view name, bool& out);
  void read(std::string_view name, double& out);
  void read(std::string_view name, std::string& out);
  void read(std::string_view name, std::string_view& out);
  void read(std::string_view name, Bytes& out);
  void read(std::string_view name, ByteView& out);
  void read(std::string_view name, std::vector<std::uint32_t>& out);
  void read(std::string_view name, std::vector<std::uint64_t>& out);
  void read(std::string_view name, std::vector<std::int32_t>& out);
  void read(std::string_view name, std::vector<std::int64_t>& out);
  void read(std::string_view name, std::vector<bool>& out);
  void read(std::string_view name, std::vector<double>& out);
  void read(std::string_view name, std::vector<std::string>& out);
  void read(std::string_view name, std::vector<std::string_view>& out);
  void read(std::string_view name, std::vector<Bytes>& out);
  void read(std::string_view name, std::vector<ByteView>& out);
  /// A field with explicit presence: present once read.
  template <class T>
  void read(std::string_view name, std::optional<T>& out) {
    T value{};
    read(name, value);
    if (!failed()) out = std::move(value);
  }

  /// Reads the current field as an embedded message named `message`: `parse(sub)` runs a
  /// parse loop on a reader `sub` over the record. A failure inside gets this field added to
  /// its context. Nesting is limited by the same recursion limit as groups.
  template <class Parse>
  void read_message(std::string_view name, std::string_view message, Parse&& parse) {
    const std::uint8_t* limit = nullptr;
    if (!enter_message(name, limit)) return;
    WireReader sub(pos_, limit, end_, message, depth_ - 1, watch_);
    parse(sub);
    while (sub.next()) {
    }
    if (sub.failed()) return fail_inside(name, *sub.error_);
    pos_ = sub.pos_;
  }

  /// Whether a failure occurred.
  [[nodiscard]] bool failed() const noexcept { return error_.has_value(); }
  /// The failure. Precondition: `failed()`.
  [[nodiscard]] const WireError& error() const { return *error_; }
  /// Success, or the failure as a `Decoding` error.
  [[nodiscard]] Status status() const;

 private:
  static constexpr int kDepth = 100;
  // Reads fields while before `limit`; values may run on towards `end`, which a packed run
  // or an embedded message then reports as overrunning its stated length.
  WireReader(const std::uint8_t* pos, const std::uint8_t* limit, const std::uint8_t* end,
             std::string_view message, int depth, EndWatch* watch)
      : pos_(pos), limit_(limit), end_(end), message_(message), depth_(depth), watch_(watch) {}

  template <class T>
  void read_varint_field(std::string_view name, T& out);
  // A repeated scalar field: one element in its own wire type `single`, or a packed run of
  // elements of at least `least_bytes` each; `one()` reads and appends an element, false
  // after failing.
  template <class T, class One>
  void read_repeated_scalars(std::string_view name, WireType single, std::size_t least_bytes,
                             std::vector<T>& out, One&& one);
  template <class T>
  void read_repeated_varints(std::string_view name, std::vector<T>& out);
  template <class T>
  void read_repeated_records(std::string_view name, std::vector<T>& out);
  bool within_input(std::uint64_t length);
  void reach_end() noexcept;
  bool claim();
  bool expect(std::string_view name, WireType type);
  // Reads a record's length and checks that the record lies within the input, failing in
  // `name` otherwise.
  std::optional<std::uint64_t> record_length(std::string_view name);
  bool read_record(std::string_view name, ByteView& out);
  bool read_utf8(std::string_view name, std::string_view& out);
  bool enter_message(std::string_view name, const std::uint8_t*& limit);
  bool read_key();
  std::optional<std::uint64_t> varint();
  std::optional<std::uint64_t> fixed64();
  void skip_field(std::uint32_t field, WireType type, int depth);
  void fail(std::string description);
  void fail_in(std::string_view name, std::string description);
  void fail_inside(std::string_view name, const WireError& inner);

  const std::uint8_t* pos_;
  const std::uint8_t* limit_;
  const std::uint8_t* end_;
  std::string_view message_;
  int depth_;
  EndWatch* watch_;
  std::uint32_t field_ = 0;
  WireType wire_type_ = WireType::Varint;
  bool pending_ = false;  // the current field has not been read yet
  const std::uint8_t* key_at_ = nullptr;  // the current field's key
  std::optional<WireError> error_;
};

/// Reads `bytes` whole as a message `M` named `message` (for failure texts): `read_field(m, r)`
/// is called on each field in turn and reads it into `m` when it knows its tag (a field left
/// unread is skipped). Fails with `Decoding` for the first protocol failure. `watch`, when
/// given, records whether the outcome hung on the end of `bytes`.
template <class M, class ReadField>
[[nodiscard]] Result<M> read_message(ByteView bytes, std::string_view message, EndWatch* watch,
                                     ReadField&& read_field) {
  M m;
  WireReader r(bytes, message, watch);
  while (r.next()) read_field(m, r);
  if (r.failed()) return std::unexpected(r.error().to_error());
  return m;
}

}  // namespace zelkmodel::serializer
