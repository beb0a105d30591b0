// wire_pruner.hpp: the streamed decoder of compressed payloads, explained here once; the notes
// a look makes (`Pruner`) and the nested messages it parses aside (`Stash`). The other pieces
// point here: `Versioned::decompress` (versionize.hpp) runs the looks, `WireReader`
// (wire_reader.hpp) tells the pruner what it meets, and the version-0 expression reader
// (versions/v0/expression.hpp) fills the stash and takes from it.
//
// The design. A compressed payload is inflated in windows (`LookSchedule`, one of the
// `DecodeOptions` the blob is read within, decode_options.hpp). After each window
// the payload's own reader re-reads every byte held, watched (`EndWatch`): it notes what it
// would pass over unread (unknown fields and groups at any depth, one running on past the
// bytes held too), where it would fail whatever follows (the rest of a nested message that
// fails before its end), and which whole nested expressions of `DecodeOptions::stash_from`
// bytes or more it can parse now. Those bytes are cut from the payload (the bytes of a field
// running on past the end go by unkept as they are made), the lengths of the records enclosing a
// cut shrink in place, and each expression parsed aside is kept in the stash, keyed by where its
// content was. The payload handed on then reads, for its reader, as the whole payload would:
// the same object, or the same error with the same text. A look that refuses the bytes held
// (they fail whatever follows) stops the inflation, and those bytes fail as the whole would.
//
// Invariants; break one and a compressed blob reads otherwise than its plain blob:
// - Looks. A look is told whether more bytes may follow (`EndWatch::beyond` unknown) or the
//   frames have ended (0), and only in the second case may the reader fail at the end of what
//   it holds. Nothing more is asked of the source once its frames have ended. The schedule
//   decides when looks fall, never what they find: every schedule that `DecodeOptions`
//   accepts gives the same outcome (one that could stop making bytes is refused there).
// - Pruner. Only bytes the reader of the whole payload never reads are cut, and a prefix is
//   refused only when every payload beginning with it fails the same way; a failure inside a
//   nested message holds only once every record around it is whole, so the bytes let go after
//   it reach the end of the outermost. A cut moves bytes and shrinks the lengths of the
//   records around it, each in its own bytes (a varint may carry padding); it changes nothing
//   else the reader reads, and no outcome depends on how many bytes were cut (the
//   environment's id allowance counts the bytes of its known fields only).
// - Stash. An outcome is what the reader's own parse of the whole content gives, keyed by the
//   offset of that content in the payload handed on, moved with every later cut; a reader
//   finds it only at a record of empty content at that offset, and every reader of a nested
//   message that can be parsed aside takes the stash as an argument. An outcome of a repeated
//   field (a left-hand side, which may lie past the lists that would build it) is kept only
//   when it costs no more memory than the bytes it replaces, otherwise those bytes stay. A
//   singular field's (an objective) is kept whatever it costs: it is the one its reader makes
//   anyway while holding the whole payload, but it may take more than its bytes (ids held as
//   4-byte integers from 1-byte varints), and an earlier occurrence's is held until the look
//   that meets a later one drops it. So the stash costs no more than the bytes it replaced,
//   plus what each singular field's outcome takes beyond its bytes, twice over during the
//   look that meets a later occurrence of it.
//
//   Pruner pruner(options, looked_before);
//   EndWatch watch{.beyond = frames_ended ? 0 : EndWatch::kUnknown, .pruner = &pruner};
//   if (!refuses(payload, version, options, &watch) && !pruner.empty()) {
//     /* let the tail's `beyond` bytes go by unkept */
//     pruner.apply(payload, stash);
//   }
//
// The reader stays the judge of every byte: the pruner never reads a field itself, it only
// reads ahead, with the reader, into a nested message that a field carries as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer {

struct EndWatch;

/// The parse of a message that a field carries as bytes, read later by a reader of its own
/// within `options`: a watched parse reads ahead into it through this (see
/// `Pruner::read_ahead`). True when it fails.
using NestedParse = bool (*)(ByteView bytes, const DecodeOptions& options, EndWatch* watch);

/// The `NestedParse` of `Parse`, a message's `parse(bytes, options, watch)`.
template <auto Parse>
bool nested_parse(ByteView bytes, const DecodeOptions& options, EndWatch* watch) {
  return !Parse(bytes, options, watch).has_value();
}

/// Whether a field occurs once in its message, a later occurrence replacing an earlier one
/// (`Singular`), or may repeat, each occurrence adding an element (`Repeated`). The reader of
/// a field that carries a message says which where it reads it, and the compiler holds that to
/// the type it reads into (`WireReader::read`): the outcome of a singular field's message
/// parsed aside is kept whatever it costs, a repeated field's only within its bytes (see
/// `Pruner::read_ahead`).
enum class Occurrence : std::uint8_t { Singular, Repeated };

/// The outcome of a nested message parsed aside while the payload inflated (see `Stash`).
struct Stashed {
  virtual ~Stashed() = default;
  /// The memory it takes, itself included.
  [[nodiscard]] virtual std::size_t nbytes() const noexcept = 0;
};

/// Parses `bytes`, the whole of a nested message, as its reader does within `options`,
/// counting its work in `poll` when given: the outcome its reader is then given in place of
/// the bytes, or null when that would take more than `most` bytes of memory (the bytes then
/// stay in the payload).
using StashParse = std::unique_ptr<Stashed> (*)(ByteView bytes, const DecodeOptions& options,
                                                std::size_t most, core::CancelPoll* poll);

/// The nested messages parsed aside while a payload inflated, so that the payload need not be
/// held whole: each whole message that a field of a known kind carries (an expression, say)
/// is parsed once its bytes are made (when they are enough, `DecodeOptions::stash_from`).
/// When its outcome takes no more memory than its bytes, or the field is singular, the
/// outcome is kept and the content leaves the payload, where the field now carries no bytes;
/// otherwise the outcome goes and the bytes stay, for its reader to parse as in a plain blob.
/// Its reader asks the stash by where that content was (see `StashView`) and takes the
/// outcome in place of parsing.
class Stash {
 public:
  /// The outcome stashed for the content at `offset` of the payload, or null.
  [[nodiscard]] const Stashed* find(std::uint64_t offset) const noexcept;
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  /// The outcomes held.
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// The memory the outcomes and their index take. O(n).
  [[nodiscard]] std::size_t nbytes() const noexcept;

 private:
  friend class Pruner;
  std::vector<std::pair<std::uint64_t, std::unique_ptr<Stashed>>> entries_;  // ascending
};

/// A stash and the payload its offsets count in, as the readers of nested messages ask it.
struct StashView {
  const Stash* stash = nullptr;
  const std::uint8_t* base = nullptr;

  /// The outcome stashed for `content`, the bytes a field carries in the payload, when it is
  /// a `T`; null otherwise (a stashed message carries no bytes).
  template <class T>
  [[nodiscard]] const T* find(ByteView content) const {
    if (stash == nullptr || !content.empty() || content.data() == nullptr) return nullptr;
    return dynamic_cast<const T*>(stash->find(static_cast<std::uint64_t>(content.data() - base)));
  }
};

/// A length-delimited record in the bytes parsed: its length varint, its content and the
/// length it states (which may run past the bytes given).
struct WireRecord {
  const std::uint8_t* length_at = nullptr;
  const std::uint8_t* content_at = nullptr;
  std::uint64_t length = 0;
};

/// What a watched parse of the first bytes of a payload found the payload can do without: a
/// reader of the whole payload passes over the same bytes unread, or fails the same way
/// without them. Pointers point into the bytes parsed.
///
/// - spans: whole fields and groups that the readers pass over unread (unknown to them), at
///   any depth (inside nested messages too), so they can leave the payload.
/// - the tail: the bytes from `cut_at` to the end of those parsed, and the next `beyond` bytes
///   after them (not made yet): a field passed over that runs on past the end, or the rest
///   of a nested message whose parse fails before it whatever follows. When `last`, the
///   payload's reading fails inside that message once its bytes and those of every record
///   around it exist (`beyond` reaches the end of the outermost), so nothing after them
///   matters.
/// - stashed: whole nested messages parsed aside (see `Stash`), by their content, which is
///   a span too.
/// - superseded: the contents of earlier occurrences of singular fields that a later one
///   replaces: no reader takes the outcomes stashed within them, which go.
/// - frames: the records (nested messages, and a packed run refused inside an open one)
///   that hold a span or a tail or reach past the end: their stated lengths shrink by what
///   leaves from inside them, and those open at a last tail's cut end there.
///
/// The ranges it cuts, the spans then the tail, stay ascending and disjoint, and the outcomes
/// stashed ascending: a parse notes them in the order of the bytes, bar a group's span, noted
/// after the spans inside it, which it replaces, and nothing goes past a tail (asserted
/// where asserts are on, as in the fuzz build).
class Pruner {
 public:
  struct Span {
    const std::uint8_t* from;
    const std::uint8_t* to;
  };
  struct Tail {
    const std::uint8_t* cut_at;
    std::uint64_t beyond;
    bool last;
  };
  struct Frame {
    const std::uint8_t* length_at;  // the record's length varint, `width` bytes
    std::size_t width;
    const std::uint8_t* content_at;
    std::uint64_t length;
  };
  /// How many notes there were at some point of the parse, to tell what a record holds.
  struct Mark {
    std::size_t spans = 0;
    std::size_t frames = 0;
    std::size_t stashed = 0;
    bool tail = false;
  };

  /// A pruner for one look, which reads ahead within `options`, their `stash_from()` telling
  /// which nested messages are worth parsing aside. The bytes before `looked_before` (when
  /// given) were parsed at an earlier look, which took out what they could spare: a nested
  /// message that ends before it is not read ahead again.
  explicit Pruner(const DecodeOptions& options, const std::uint8_t* looked_before = nullptr)
      : options_(options), looked_before_(looked_before) {}

  /// Whether it spares nothing.
  [[nodiscard]] bool empty() const noexcept {
    return spans_.empty() && !tail_ && superseded_.empty();
  }
  /// The whole fields and groups passed over, ascending and disjoint.
  [[nodiscard]] std::span<const Span> spans() const noexcept { return spans_; }
  /// The tail, when there is one.
  [[nodiscard]] const std::optional<Tail>& tail() const noexcept { return tail_; }
  /// The records whose lengths `apply` rewrites.
  [[nodiscard]] std::span<const Frame> frames() const noexcept { return frames_; }
  /// The outcomes parsed aside by this look and not superseded.
  [[nodiscard]] std::size_t num_stashed() const noexcept { return stashed_.size(); }

  /// Takes the spans and the tail out of `payload`, the bytes that were parsed (the tail's
  /// `beyond` bytes having gone by unkept), and rewrites each frame's length, shorter, in the
  /// same number of bytes (a varint may carry padding). A reader then gives the shorter
  /// payload, followed by what follows the tail, the outcome it gives the whole; after a
  /// `last` tail nothing follows, and every frame open at its cut ends there. The outcomes
  /// stashed go to `stash`, whose entries move with the bytes before them, and those within
  /// a superseded content leave it. O(n + f log s + e·r) for f frames, s spans, e entries of
  /// `stash` and r superseded contents.
  void apply(Bytes& payload, Stash& stash);

  // What a watched parse tells the pruner (`WireReader` calls these).

  /// A whole field or group, from its key at `from` to `to`, that the reader passes over
  /// unread and that ends within the message holding it. A span inside a group gives way to
  /// the group's.
  void passed_over(const std::uint8_t* from, const std::uint8_t* to);
  /// A field passed over, from its key at `from`, whose last `rest` bytes lie past the bytes
  /// given but within the input: they can go by unkept, since the reader passes over them.
  void runs_past(const std::uint8_t* from, std::uint64_t rest);
  /// `content`, the bytes an earlier occurrence of a singular field carries, which a later
  /// occurrence replaces: the outcomes stashed within it go, those of this look at once.
  void supersede(ByteView content);
  /// The notes so far, before a record is read.
  [[nodiscard]] Mark mark() const noexcept {
    return {spans_.size(), frames_.size(), stashed_.size(), tail_.has_value()};
  }
  /// A record read since `before`: noted as a frame when it runs on past the bytes given
  /// (`open`) or holds a note made since.
  void read(const WireRecord& record, bool open, Mark before);
  /// An open record whose reading failed without reaching the end of the bytes given, which
  /// end `rest` bytes short of the record's end (at `end`): the reading fails there whatever
  /// follows, once those bytes exist, so the rest can go and what follows does not matter.
  void fails_inside(const std::uint8_t* end, std::uint64_t rest);
  /// An open record around such a failure, which ends `rest` bytes past the bytes given: the
  /// failure holds only once those bytes exist too, since the reader of the whole payload
  /// fails on this record's length first when they do not.
  void encloses(std::uint64_t rest);
  /// A packed run in an open record that its reader refused on the elements the bytes given
  /// hold: when the record is cut at their end, the run is cut with it, and fails the same
  /// way.
  void refused_run(const WireRecord& run);
  /// Reads ahead into `record`, a nested message that a field occurring as `occurrence` says
  /// carries as bytes and that lies within the input, of which `held` are given
  /// (`record.length - held.size()` more follow): unless it ended before `looked_before`, a
  /// whole one of the options' `stash_from()` bytes or more is parsed aside by `stash` when
  /// given, its outcome kept when it takes no more memory than the bytes, or whatever it takes
  /// when the field is singular (its reader would make that one outcome just the same while
  /// the whole payload is held; a later occurrence drops it); otherwise `parse` runs over it
  /// in scan mode, noting what it can do without, and counting its work in `poll` (when
  /// given). When the message runs on past the bytes and its parse fails before their end
  /// whatever follows (which a plain parse confirms, since the scan passes over values), the
  /// rest of it can go. The record is then noted as `read` says.
  void read_ahead(const WireRecord& record, ByteView held, NestedParse parse, StashParse stash,
                  Occurrence occurrence, core::CancelPoll* poll);

 private:
  // Whether every range noted to go ends by `at`, so that a range from there keeps them
  // ascending and disjoint.
  [[nodiscard]] bool ends_by(const std::uint8_t* at) const noexcept {
    return !tail_ && (spans_.empty() || spans_.back().to <= at);
  }
  // Drops the outcomes, stashed now or in `stash`, within the superseded contents, whose
  // pointers count from `base`.
  void drop_superseded(const std::uint8_t* base, Stash& stash);
  // Notes the tail, the last range that goes.
  void set_tail(const Tail& tail);

  DecodeOptions options_;
  const std::uint8_t* looked_before_;
  std::vector<Span> spans_;  // ascending, disjoint
  std::optional<Tail> tail_;
  std::vector<Frame> frames_;
  std::vector<std::pair<const std::uint8_t*, std::unique_ptr<Stashed>>> stashed_;  // ascending
  std::vector<Span> superseded_;  // content, its end included
};

}  // namespace zelkmodel::serializer
