// environment.hpp (version 1): the second form of the environment message, read for blobs
// of version 1. Twins are not listed as variables: each Binary variable carries a flag and,
// when set, its twin's id; the twin's name is "~" and the Binary name. The next id is
// carried explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "versions/typed_variable_lists.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v1 {

/// `SerEnvironment`, version 1: the typed lists (tags 3 to 18), `varcount` (2), `next_idx`
/// (20, written whenever present), `inverted_binary` (21: one twin id per true flag) and
/// `binary_is_inverted` (23: one flag per Binary variable). Names are views as in version 0.
struct SerEnvironment : internal::TypedVariableLists {
  std::uint32_t varcount = 0;
  std::optional<std::uint32_t> next_idx;
  std::vector<bool> binary_is_inverted;
  std::vector<std::uint32_t> inverted_binary;

  /// The message of `env` (filled by `fill`), held unchanged while the message is used.
  /// The system writes version 0 only; this writer serves tests and tools.
  [[nodiscard]] static SerEnvironment create(const core::Environment& env);
  /// Fills this empty message from `env`'s variables in table order.
  void fill(const core::Environment& env);
  template <class Sink>
  void write_fields(Sink& sink) const;
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// Parses `bytes` whole; tags other than 2 to 18, 20, 21 and 23 are skipped. Fails with
  /// `Decoding`.
  /// `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<SerEnvironment> parse(ByteView bytes, EndWatch* watch = nullptr);
  /// The environment the message describes, with a fresh environment id; its next id is
  /// `next_idx`, raised to 1 + the largest id when it would hand out an id in use (absent:
  /// 1 + the largest id). An empty `binary_is_inverted` gives no twins. Fails as version
  /// 0's `extract`, and with `Decoding` for a `binary_is_inverted` shorter than `binary` or
  /// fewer twin ids than true flags.
  [[nodiscard]] Result<core::Environment> extract() const;
  /// `parse`, then `extract`.
  [[nodiscard]] static Result<core::Environment> decode_from_bytes(ByteView bytes);
};

}  // namespace zelkmodel::serializer::v1
