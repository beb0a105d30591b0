// environment.hpp (version 0): the environment message every environment is written with,
// alone or nested in a model message.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "versions/typed_variable_lists.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

/// `SerEnvironment`, version 0: the typed lists (tags 3 to 18), `varcount` (2),
/// `variables_len` (19: 1 + the largest id, 1 without variables), `ghosts` (20: the ids
/// skipped between consecutive variables, never 0), and the twins as variables of their own
/// (21 ids, 22 names). Names are views: a message made by `create` lives no longer than its
/// environment unchanged, one made by `parse` no longer than the bytes.
struct SerEnvironment : internal::TypedVariableLists {
  std::uint32_t varcount = 0;
  std::vector<std::uint32_t> inverted_binary;
  std::vector<std::string_view> inverted_binary_names;
  std::uint64_t variables_len = 0;
  std::vector<std::uint32_t> ghosts;

  /// The message of `env` (filled by `fill`). The caller holds `env` unchanged (its read
  /// lock) while the message is used.
  [[nodiscard]] static SerEnvironment create(const core::Environment& env);
  /// Fills this empty message from `env`'s variables in table order.
  void fill(const core::Environment& env);
  /// Writes the fields in tag order, defaults left out.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message's bytes, without envelope, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// Parses `bytes` whole; tags other than 2 to 22 are skipped. Fails with `Decoding`.
  /// `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<SerEnvironment> parse(ByteView bytes, EndWatch* watch = nullptr);
  /// The environment the message describes, with a fresh environment id and the next id
  /// 1 + its largest id. Twins are linked both ways. Fails with `Decoding` for lists too
  /// short for their ids or flags, a twin whose binary variable is missing, a repeated id
  /// or name and the id 2^32 - 1; with `InvalidBounds` for an Integer bound that is not
  /// whole. O(n log n).
  [[nodiscard]] Result<core::Environment> extract() const;
  /// `parse`, then `extract`.
  [[nodiscard]] static Result<core::Environment> decode_from_bytes(ByteView bytes);
};

}  // namespace zelkmodel::serializer::v0
