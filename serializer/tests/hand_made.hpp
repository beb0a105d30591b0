// hand_made.hpp: blobs built by hand, byte by byte, for shapes no writer makes: records of
// any length around gigabytes of zeros in a few bytes of zstd frames. The tests and the fuzz
// seeds share them, and also the payload that decompression hands on after a look.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/versionize.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::testing {

/// The varint of `v`.
inline Bytes varint(std::uint64_t v) {
  Bytes out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

/// The bytes of `parts` one after the other.
template <class... Parts>
Bytes cat(const Parts&... parts) {
  Bytes out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

/// The key and length of a record of `field` whose content is `length` bytes.
inline Bytes record_head(std::uint32_t field, std::uint64_t length) {
  return cat(varint(field << 3 | 2), varint(length));
}

/// A length-delimited field.
inline Bytes record(std::uint32_t field, const Bytes& data) {
  return cat(record_head(field, data.size()), data);
}

/// A blob of compressed `frames`, in `version`'s envelope.
inline Bytes blob_of_frames(const Bytes& frames, Version version = Version::V0) {
  const Bytes inner = record(2, cat(Bytes{0x08, 0x01}, record(2, frames)));
  return version == Version::V0 ? inner : cat(Bytes{0x08, 0x01}, inner);
}

/// A piece of a frame's content: `raw` bytes, or, when `raw` is empty, `zeros` bytes of
/// `fill` (zeros by default).
struct Piece {
  Bytes raw;
  std::uint64_t zeros = 0;
  std::uint8_t fill = 0;
};

/// A zstd frame of `pieces`: raw blocks, and RLE blocks of 128 KiB for the zeros, so that
/// gigabytes of zeros take a few bytes each 128 KiB.
inline Bytes frame_of(const std::vector<Piece>& pieces) {
  constexpr std::uint64_t kBlock = 128u << 10;
  struct Block {
    std::uint64_t size;
    const std::uint8_t* raw;  // nullptr: `fill` repeated
    std::uint8_t fill;
  };
  std::vector<Block> blocks;
  for (const Piece& piece : pieces) {
    const Bytes& raw = piece.raw;
    for (std::size_t at = 0; at < raw.size(); at += kBlock) {
      blocks.push_back({std::min<std::uint64_t>(kBlock, raw.size() - at), raw.data() + at, 0});
    }
    for (std::uint64_t left = piece.zeros; left != 0; left -= blocks.back().size) {
      blocks.push_back({std::min(left, kBlock), nullptr, piece.fill});
    }
  }
  if (blocks.empty()) blocks.push_back({0, nullptr, 0});  // a frame holds one block at least
  Bytes frame{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};        // magic, no declared size, window
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    const std::uint64_t header =
        (b.size << 3) | (b.raw == nullptr ? 1u << 1 : 0u) | (k + 1 == blocks.size() ? 1u : 0u);
    for (const unsigned shift : {0u, 8u, 16u}) {
      frame.push_back(static_cast<std::uint8_t>(header >> shift));
    }
    if (b.raw == nullptr) {
      frame.push_back(b.fill);
    } else {
      frame.insert(frame.end(), b.raw, b.raw + b.size);
    }
  }
  return frame;
}

/// Options that look as `schedule` says and parse every nested expression aside.
inline DecodeOptions stash_everything(const LookSchedule& schedule = {}) {
  DecodeSettings settings;
  settings.schedule = schedule;
  settings.stash_from = 1;
  return DecodeOptions::create(settings).value();
}

/// Look schedules from a look every byte or so to the default, each but the default parsing
/// every nested expression aside: the outcome of a streamed payload must not depend on where
/// looks fall.
inline std::vector<DecodeOptions> swept_schedules() {
  std::vector<DecodeOptions> out{DecodeOptions()};
  for (const std::size_t first : {1, 13, 257}) {
    for (const std::size_t window : {1, 64, 4096}) {
      out.push_back(stash_everything({.first = first, .window = window}));
    }
  }
  return out;
}

/// A length-delimited record of `field` around what it holds: `before`, the content nested
/// deeper, `after`.
struct Nesting {
  std::uint32_t field;
  Bytes before;
  Bytes after = {};
};

/// The compressed version-0 blob of `head`, the records of `nested` (outermost first) around
/// a field 100 of `zeros` zero bytes, then `tail`. Only the first `made` zeros are there when
/// it is given.
inline Bytes blob_with_zeros(const Bytes& head, const std::vector<Nesting>& nested,
                             std::uint64_t zeros, const Bytes& tail,
                             std::optional<std::uint64_t> made = std::nullopt) {
  Bytes before = record_head(100, zeros);
  Bytes after;
  for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
    const std::uint64_t inside =
        it->before.size() + before.size() + zeros + after.size() + it->after.size();
    before = cat(record_head(it->field, inside), it->before, before);
    after = cat(after, it->after);
  }
  return blob_of_frames(
      frame_of({{cat(head, before)}, {{}, made.value_or(zeros)}, {cat(after, tail)}}));
}

/// A solution payload whose list `field`, nested in `nested` (outermost first, their `before`
/// bytes ahead of what they nest) after `head`, holds more values than the fields before it
/// allow: the shapes whose refusal must not wait for the list to be made. `start(n)` is every
/// byte before the list's `n` values, which are zeros; `refusal` the failure's text after
/// "failed to decode Protobuf message: ".
struct LongList {
  const char* name;
  Version version;
  Bytes head;
  std::vector<Nesting> nested;
  std::uint32_t field;
  const char* refusal;

  [[nodiscard]] Bytes start(std::uint64_t n) const {
    Bytes inner = record_head(field, n);
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
      inner = cat(record_head(it->field, it->before.size() + inner.size() + n), it->before, inner);
    }
    return cat(head, inner);
  }
  /// The payload of `n` values.
  [[nodiscard]] Bytes payload(std::uint64_t n) const { return cat(start(n), Bytes(n, 0)); }
  /// The compressed blob of `n` values, a few bytes per 128 KiB of them.
  [[nodiscard]] Bytes compressed(std::uint64_t n) const {
    return blob_of_frames(frame_of({{start(n)}, {{}, n}}), version);
  }
};

/// One row and one column x (Binary, or of the list's type), and a list longer than the row:
/// counts, integers, reals (version 1); counts, spins, bins and a row of bound results
/// (version 0).
inline std::vector<LongList> long_lists() {
  const Bytes v1_row{0x08, 0x01, 0x12, 0x01, 'x', 0x1A, 0x03, 'M', 'i', 'n'};
  const Bytes v1_bin = cat(v1_row, Bytes{0x2A, 0x01, 0x00, 0x32, 0x01, 0x01, 0x38, 0x01});
  const Bytes v0_bin{0x08, 0x01, 0x1A, 0x01, 0x00, 0x22, 0x01, 0x01, 0x7A, 0x01, 'x'};
  return {
      {"v1-counts",
       Version::V1,
       v1_bin,
       {},
       12,
       "SerSolution.counts: more values than the 1 expected"},
      {"v1-ints",
       Version::V1,
       cat(v1_row, Bytes{0x2A, 0x01, 0x02}),
       {},
       10,
       "SerSolution.ints: more values than the 1 expected"},
      {"v1-reals",
       Version::V1,
       cat(v1_row, Bytes{0x2A, 0x01, 0x03}),
       {},
       11,
       "SerSolution.reals: more values than the 1 expected"},
      {"v0-counts",
       Version::V0,
       v0_bin,
       {},
       8,
       "SerSolution.counts: more values than the 1 expected"},
      {"v0-spins",
       Version::V0,
       Bytes{0x08, 0x01, 0x1A, 0x01, 0x01},
       {},
       5,
       "SerSolution.spins: more values than the 1 expected"},
      {"v0-bins",
       Version::V0,
       Bytes{0x08, 0x01, 0x1A, 0x01, 0x00},
       {},
       4,
       "SerSolution.bins: more values than the 1 expected"},
      {"v0-bound-row",
       Version::V0,
       v0_bin,
       {{17, {}}, {1, {}}},
       1,
       "BoolVec.values: OptBoolVec.vector: SerSolution.variable_bounds: more values than the 1 "
       "expected"},
  };
}

/// A version-0 solution payload whose first row of constraint results holds `size` bytes of
/// results that fail at their first byte (a key of wire type 7), followed in the row by
/// another field: a failure inside a nested message that an enclosing one goes on past.
inline Bytes failing_row(std::uint64_t size) {
  const Bytes results = cat(Bytes{0x0F}, Bytes(size - 1, 0));
  return record(16, cat(record(1, results), Bytes{0x10, 0x01}));
}

/// The blob that `decompress` hands on when the check of `looked`, the first bytes of
/// `input`, a payload of `version`, within `options`, found `pruner` (which points into
/// `looked`, taken): what it spares taken out (unless `input` ends inside the tail, which leaves
/// `looked` as it is) with what it parsed aside stashed, followed by the rest of `input` unless
/// the tail is last.
inline Versioned spared_blob(ByteView input, Bytes& looked, Pruner& pruner,
                             std::optional<Version> version, const DecodeOptions& options) {
  const std::size_t cut = looked.size();
  const std::optional<Pruner::Tail>& tail = pruner.tail();
  const std::uint64_t beyond = tail ? tail->beyond : 0;
  if (beyond > input.size() - cut) return Versioned{std::move(looked), version, nullptr, options};
  auto stash = std::make_shared<Stash>();
  pruner.apply(looked, *stash);
  if (!tail || !tail->last) {
    looked.insert(looked.end(), input.begin() + static_cast<std::ptrdiff_t>(cut + beyond),
                  input.end());
  }
  return Versioned{std::move(looked), version, std::move(stash), options};
}

}  // namespace zelkmodel::serializer::testing
