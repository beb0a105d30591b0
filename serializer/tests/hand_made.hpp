// hand_made.hpp: blobs built by hand, byte by byte, for shapes no writer makes: records of
// any length around gigabytes of zeros in a few bytes of zstd frames. The tests and the fuzz
// seeds share them, and also the payload that decompression hands on after a look.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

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

/// A version-0 blob of compressed `frames`.
inline Bytes blob_of_frames(const Bytes& frames) {
  return record(2, cat(Bytes{0x08, 0x01}, record(2, frames)));
}

/// A piece of a frame's content: `raw` bytes, or `zeros` zero bytes when `raw` is empty.
struct Piece {
  Bytes raw;
  std::uint64_t zeros = 0;
};

/// A zstd frame of `pieces`: raw blocks, and RLE blocks of 128 KiB for the zeros, so that
/// gigabytes of zeros take a few bytes each 128 KiB.
inline Bytes frame_of(const std::vector<Piece>& pieces) {
  constexpr std::uint64_t kBlock = 128u << 10;
  struct Block {
    std::uint64_t size;
    const std::uint8_t* raw;  // nullptr: zeros
  };
  std::vector<Block> blocks;
  for (const Piece& piece : pieces) {
    const Bytes& raw = piece.raw;
    for (std::size_t at = 0; at < raw.size(); at += kBlock) {
      blocks.push_back({std::min<std::uint64_t>(kBlock, raw.size() - at), raw.data() + at});
    }
    for (std::uint64_t left = piece.zeros; left != 0; left -= blocks.back().size) {
      blocks.push_back({std::min(left, kBlock), nullptr});
    }
  }
  Bytes frame{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};  // magic, no declared size, window
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const Block& b = blocks[k];
    const std::uint64_t header =
        (b.size << 3) | (b.raw == nullptr ? 1u << 1 : 0u) | (k + 1 == blocks.size() ? 1u : 0u);
    for (const unsigned shift : {0u, 8u, 16u}) {
      frame.push_back(static_cast<std::uint8_t>(header >> shift));
    }
    if (b.raw == nullptr) {
      frame.push_back(0);
    } else {
      frame.insert(frame.end(), b.raw, b.raw + b.size);
    }
  }
  return frame;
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
    const std::uint64_t inside = it->before.size() + before.size() + zeros + after.size() +
                                 it->after.size();
    before = cat(record_head(it->field, inside), it->before, before);
    after = cat(after, it->after);
  }
  return blob_of_frames(
      frame_of({{cat(head, before)}, {{}, made.value_or(zeros)}, {cat(after, tail)}}));
}

/// The payload that `decompress` hands on when the check of `looked`, the first bytes of
/// `input`, found `skippable`: what it spares taken out (unless `input` ends inside the tail,
/// which leaves `looked` as it is), followed by the rest of `input` unless the tail is last.
inline Bytes spared_payload(ByteView input, Bytes& looked, const Skippable& skippable) {
  const std::size_t cut = looked.size();
  const std::uint64_t beyond = skippable.tail ? skippable.tail->beyond : 0;
  if (beyond > input.size() - cut) return looked;
  skippable.apply(looked);
  if (skippable.tail && skippable.tail->last) return looked;
  looked.insert(looked.end(), input.begin() + static_cast<std::ptrdiff_t>(cut + beyond),
                input.end());
  return looked;
}

}  // namespace zelkmodel::serializer::testing
