// wire_reader.hpp: a strict proto3 reader that reads a message field by field into typed
// targets and reports the first protocol failure with the fields being read. It also serves
// the looks at the first bytes of a payload while it inflates: it tells whether its outcome
// hung on where those bytes end (`EndWatch`), can pass over values unread (scan mode), and
// reports what it passes over to a `Pruner` (wire_pruner.hpp), which decides what the
// payload can do without.
//
// Example:
//   return read_message<SerEnvironment>(bytes, "SerEnvironment", options, watch,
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
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_pruner.hpp"

namespace zelkmodel::serializer {

namespace internal {
template <class T>
class SparseList;  // utils/sparse_list.hpp
}  // namespace internal

/// A protocol failure: its description and the fields being read when it arose, innermost
/// first. A failure in a key, in a skipped field or in a value running past an embedded
/// message's end names no field of the message it arises in, only the fields embedding it.
/// Or the cancellation check stopped the reading (`interrupted`).
struct WireError {
  std::string description;
  std::vector<error::DecodeContext> context;
  bool interrupted = false;

  /// The `Decoding` error "failed to decode Protobuf message: Msg.field: ...description", or
  /// `Interrupted`.
  [[nodiscard]] ZelkModelError to_error() const;
};

/// How many elements a list may hold in all, when the fields read before it fix that; nullopt
/// when nothing does.
using Most = std::optional<std::uint64_t>;

/// How a field read into a `T` occurs: `Repeated` when `T` is a list (a `std::vector`), each
/// occurrence adding an element, `Singular` for anything else, `Bytes` (one value, though a
/// vector) and `std::optional` included.
template <class T>
inline constexpr Occurrence kOccurrenceOf = Occurrence::Singular;
template <class E>
inline constexpr Occurrence kOccurrenceOf<std::vector<E>> = Occurrence::Repeated;
template <>
inline constexpr Occurrence kOccurrenceOf<Bytes> = Occurrence::Singular;

/// Records whether a reader's outcome hung on where its input ends: a key or value running
/// into the end, or the message ending there. A reader that is given the first bytes of a
/// longer payload and fails without reaching their end fails in the same way, with the same
/// text, on the whole payload: nothing it read or compared depends on what follows.
struct EndWatch {
  /// `beyond` when nothing is known of what follows.
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  /// In: how many bytes the input runs on past those given (0: they are all of it).
  std::uint64_t beyond = kUnknown;
  /// In: when given, the parse tells it what the payload can do without (see wire_pruner.hpp):
  /// the fields it passes over unread at any depth, inside the messages that fields carry as
  /// bytes too, which it reads ahead into (`NestedParse`); and it reads on into an embedded
  /// message that runs on past the bytes given, rather than failing at its length, and tells
  /// it where such a message fails whatever follows.
  Pruner* pruner = nullptr;
  /// In: packed runs, strings and bytes are passed over rather than read: their wire types
  /// and lengths are still checked, their contents are not (no packed element is decoded, no
  /// string checked as UTF-8), and no copy nor repeated string or bytes element is kept;
  /// numbers outside packed runs are read as usual. The parse of a nested message read ahead.
  bool scan = false;
  /// In: the poll the parse counts its work in (see Polling under `WireReader`); when absent,
  /// a poll of its own.
  core::CancelPoll* poll = nullptr;
  /// Out: whether the outcome hung on the end of the bytes given.
  bool reached = false;
};

/// Reads one message. Sticky: after the first failure every operation does nothing and
/// `next()` returns false, so a parse loop checks `failed()` once at its end.
///
/// Rules: keys above 2^32 - 1, wire types 6 and 7 and field number 0 fail; varints take at
/// most ten bytes, the tenth 0 or 1; lengths and fixed-width values must lie within the
/// input. A known field read with `read` must carry its own wire type (repeated scalars also
/// accept the packed form and append; repeated strings and bytes append one element per
/// occurrence; a singular field keeps its last occurrence). Integers narrower than the varint
/// keep its low bits. Strings must be UTF-8. A field that is not read before the next `next()` is
/// skipped by its wire type, groups with their nesting up to the recursion limit (the
/// options' `depth`, which embedded messages count down too). Inside an
/// embedded message, a length-delimited value (known or skipped) that runs past the
/// message's stated end fails with "delimited length exceeded" at its length, whatever
/// follows: no reading of a message looks further than its end, bar a key or a varint or
/// fixed-width value that straddles it (which then fails the same way).
///
/// A list read with a `Most` fails with "more values than the {most} expected" as soon as it
/// would take one element more (over all its occurrences), having decoded no more than that:
/// room is reserved for at most `most` elements. A packed run that goes on past the bytes
/// given but already holds more whole elements than there is room for is decoded up to the
/// first one too many, so that its refusal does not wait for the rest. Scan mode
/// (`EndWatch::scan`) does not count.
///
/// A bool or double list read into an `internal::SparseList` follows the same rules, with the
/// same failures, counts and polling, as one read into a vector; in a packed run it passes
/// over runs of 0x00 bytes (false flags) and of words of 0.0 or -0.0 several at a time,
/// without keeping them.
///
/// Polling: the reader counts its work in a `core::CancelPoll` (one unit per key, and about
/// one per 8 bytes of packed runs, strings and copied bytes, asked at least every 16 KiB of a
/// run or 1 MiB of a string); when the check answers stop, it fails as `interrupted`.
///
/// Views (`std::string_view`, `ByteView` targets) point into the input and live as long as
/// it does.
class WireReader {
 public:
  /// A reader of the message named `message` (used in failure contexts) over `input`, within
  /// `options`. When `watch` is given, it records whether the outcome hung on the end of
  /// `input`; embedded messages report to it too.
  WireReader(ByteView input, std::string_view message, const DecodeOptions& options,
             EndWatch* watch = nullptr);
  WireReader(const WireReader&) = delete;
  WireReader& operator=(const WireReader&) = delete;

  /// Moves to the next field, skipping the current one if it was not read. False at the
  /// end of the input or after a failure.
  [[nodiscard]] bool next();
  /// The current field's number.
  [[nodiscard]] std::uint32_t field() const noexcept { return field_; }
  /// The bytes of the fields of this message passed over unread so far, keys included.
  [[nodiscard]] std::uint64_t skipped_bytes() const noexcept { return skipped_; }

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
  /// With `most`, the bytes may number no more than it: a longer record fails at its length.
  void read(std::string_view name, Bytes& out, Most most = std::nullopt);
  void read(std::string_view name, ByteView& out);
  /// Lists: with `most`, as the class comment says.
  void read(std::string_view name, std::vector<std::uint32_t>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<std::uint64_t>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<std::int32_t>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<std::int64_t>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<bool>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<double>& out, Most most = std::nullopt);
  void read(std::string_view name, internal::SparseList<bool>& out, Most most = std::nullopt);
  void read(std::string_view name, internal::SparseList<double>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<std::string>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<std::string_view>& out, Most most = std::nullopt);
  void read(std::string_view name, std::vector<Bytes>& out);
  void read(std::string_view name, std::vector<ByteView>& out);
  /// For a list read element by element (embedded messages): whether the current field may
  /// add one to the `have` elements it holds. Otherwise it fails there in `name` as a list
  /// read with `most` does, and the field counts as read.
  [[nodiscard]] bool room_for(std::string_view name, std::uint64_t have, Most most);
  /// A field with explicit presence: present once read.
  template <class T>
  void read(std::string_view name, std::optional<T>& out) {
    T value{};
    read(name, value);
    if (!failed()) out = std::move(value);
  }
  /// Reads the current field, which carries a message that `parse` reads later and occurs
  /// as `kOccurrence` says, as `read` does; a parse watched with a `Pruner` first supersedes
  /// the earlier occurrence in this message of a singular field, whatever `out` holds it as
  /// (`Pruner::supersede`), then reads ahead into this one with `parse`, or parses it aside
  /// with `stash` when given (`Pruner::read_ahead`). The read site says the occurrence, and
  /// it must be `kOccurrenceOf<T>`, or the code does not compile: a list read as singular
  /// would drop the outcomes stashed for its earlier elements.
  template <Occurrence kOccurrence, class T>
  void read(std::string_view name, T& out, NestedParse parse, StashParse stash = nullptr) {
    static_assert(kOccurrence == kOccurrenceOf<T>,
                  "a field read into a list is Repeated, any other Singular");
    if (pruner() != nullptr) read_ahead(kOccurrence, parse, stash);
    read(name, out);
  }

  /// Reads the current field as an embedded message named `message`: `parse(sub)` runs a
  /// parse loop on a reader `sub` over the record. A failure inside gets this field added to
  /// its context. Nesting is limited by the same recursion limit as groups.
  template <class Parse>
  void read_message(std::string_view name, std::string_view message, Parse&& parse) {
    Embedded embedded;
    if (!enter_message(name, embedded)) return;
    WireReader sub(*this, embedded, message);
    parse(sub);
    while (sub.next()) {
    }
    leave_message(name, embedded, sub);
  }

  /// Whether a failure occurred.
  [[nodiscard]] bool failed() const noexcept { return error_.has_value(); }
  /// The failure. Precondition: `failed()`.
  [[nodiscard]] const WireError& error() const { return *error_; }

 private:
  // Where a length-delimited value of some length from a position ends.
  enum class Fit : std::uint8_t { Within, PastMessage, PastBytes };
  // An embedded message being read, whether it runs on past the bytes given (read on into
  // by a parse watched with a pruner), and what the watch held before it.
  struct Embedded {
    WireRecord record;
    bool open = false;
    bool reached_before = false;
    Pruner::Mark before;
  };

  // The reader of an embedded message: a key or a varint or fixed-width value may straddle
  // its end (which then fails as overrunning the stated length), a length-delimited value
  // may not.
  WireReader(const WireReader& parent, const Embedded& embedded, std::string_view message);

  [[nodiscard]] Pruner* pruner() const noexcept {
    return watch_ == nullptr ? nullptr : watch_->pruner;
  }
  [[nodiscard]] std::uint64_t offset_of(const std::uint8_t* p) const noexcept {
    return static_cast<std::uint64_t>(p - base_);
  }
  [[nodiscard]] std::uint64_t available() const noexcept { return offset_of(end_); }
  [[nodiscard]] Fit fit(const std::uint8_t* from, std::uint64_t length) const noexcept;
  [[nodiscard]] bool past_input(const std::uint8_t* from, std::uint64_t length) const noexcept;
  template <class T>
  void read_varint_field(std::string_view name, T& out);
  // A repeated scalar field into `out` (a vector or a sparse list): one element in its own
  // wire type `single`, or a packed run of elements of at least `least_bytes` each; `one()`
  // reads and appends an element, false after failing.
  template <class Out, class One>
  void read_repeated_scalars(std::string_view name, WireType single, std::size_t least_bytes,
                             Out& out, Most most, One&& one);
  // Decodes the elements of a packed run from `pos_` to `stop`, appending each with `one()`
  // (a sparse list takes whole words and one-byte varints itself, passing runs of zeros in
  // bulk), polling between pieces and failing before the element that `most` has no room for.
  template <class Out, class One>
  bool read_run(std::string_view name, const std::uint8_t* stop, std::size_t least_bytes, Out& out,
                Most most, One&& one);
  template <class Out>
  void read_repeated_varints(std::string_view name, Out& out, Most most);
  template <class Out>
  void read_repeated_doubles(std::string_view name, Out& out, Most most);
  template <class T>
  void read_repeated_records(std::string_view name, std::vector<T>& out, Most most);
  bool poll(std::uint64_t units);
  void fail_more(std::string_view name, std::uint64_t most);
  bool within_input(std::uint64_t length);
  void reach_end() noexcept;
  bool claim();
  bool expect(std::string_view name, WireType type);
  // Reads a record's length and checks that the record lies within the message and the
  // input, failing in `name` past the input and naming no field past an embedded message.
  // With `most`, a longer record fails at its length, unless it runs past the message.
  std::optional<std::uint64_t> record_length(std::string_view name, Most most = std::nullopt);
  bool read_record(std::string_view name, ByteView& out, Most most = std::nullopt);
  bool read_utf8(std::string_view name, std::string_view& out);
  bool enter_message(std::string_view name, Embedded& embedded);
  void leave_message(std::string_view name, const Embedded& embedded, const WireReader& sub);
  void read_ahead(Occurrence occurrence, NestedParse parse, StashParse stash);
  // Supersedes the last occurrence of the current field read ahead into, when there is one.
  void supersede_earlier();
  bool read_key();
  std::optional<std::uint64_t> varint();
  std::optional<std::uint64_t> fixed64();
  void skip_field(const std::uint8_t* key_at, std::uint32_t field, WireType type, int depth);
  bool skip_length(const std::uint8_t* key_at, std::uint64_t length);
  void fail(std::string description);
  void fail_in(std::string_view name, std::string description);
  void fail_inside(std::string_view name, const WireError& inner);

  const std::uint8_t* base_;  // offsets count from here
  const std::uint8_t* pos_;
  const std::uint8_t* end_;  // of the bytes given
  std::uint64_t limit_;      // offset where this message's fields end (kUnknown: not known)
  std::uint64_t input_end_;  // offset where the input really ends (kUnknown: not known)
  bool contained_;           // an embedded message: nothing may run past `limit_`
  bool scan_;
  std::string_view message_;
  int depth_;
  EndWatch* watch_;
  core::CancelPoll own_poll_;
  core::CancelPoll* poll_;  // the watch's, the parent's or `own_poll_`
  std::uint32_t field_ = 0;
  WireType wire_type_ = WireType::Varint;
  bool pending_ = false;                  // the current field has not been read yet
  const std::uint8_t* key_at_ = nullptr;  // the current field's key
  std::uint64_t skipped_ = 0;
  std::optional<WireError> error_;
  // The content of the last occurrence of each singular field read ahead into, by field.
  std::vector<std::pair<std::uint32_t, ByteView>> singular_;
};

/// Reads `bytes` whole as a message `M` named `message` (for failure texts) within `options`:
/// `read_field(m, r)` is called on each field in turn and reads it into `m` when it knows its
/// tag (a field left unread is skipped). Fails with `Decoding` for the first protocol failure.
/// `watch`, when given, records whether the outcome hung on the end of `bytes`.
template <class M, class ReadField>
[[nodiscard]] Result<M> read_message(ByteView bytes, std::string_view message,
                                     const DecodeOptions& options, EndWatch* watch,
                                     ReadField&& read_field) {
  M m;
  WireReader r(bytes, message, options, watch);
  while (r.next()) read_field(m, r);
  if (r.failed()) return std::unexpected(r.error().to_error());
  return m;
}

}  // namespace zelkmodel::serializer
