// environment.hpp (version 1): the second form of the environment message, read for blobs
// of version 1. Twins are not listed as variables: each Binary variable carries a flag and,
// when set, its twin's id; the twin's name is "~" and the Binary name. The next id is
// carried explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "versions/environment_message.hpp"

namespace zelkmodel::serializer::v1 {

/// `SerEnvironment`, version 1: `varcount` and the typed lists, `next_idx` (20, written
/// whenever present), `inverted_binary` (21: one twin id per true flag) and
/// `binary_is_inverted` (23: one flag per Binary variable). The system writes version 0
/// only; this writer serves tests and tools. `parse` skips tags other than 2 to 18, 20, 21
/// and 23. `extract` gives the next id `next_idx`, raised to 1 + the largest id when it
/// would hand out an id in use (absent: 1 + the largest id); an empty `binary_is_inverted`
/// gives no twins; it fails also with `Decoding` for a `binary_is_inverted` shorter than
/// `binary` or fewer twin ids than true flags.
struct SerEnvironment : internal::EnvironmentMessage<SerEnvironment> {
  std::optional<std::uint32_t> next_idx;
  std::vector<bool> binary_is_inverted;
  std::vector<std::uint32_t> inverted_binary;

  // The version's own part of the codec (see `internal::EnvironmentVersion`).
  void note(std::span<const core::VarId> /*ids*/, std::size_t /*k*/, const core::Variable& v) {
    if (v.vtype == core::Vtype::Binary) {
      binary_is_inverted.push_back(v.inverted.has_value());
      if (v.inverted) inverted_binary.push_back(*v.inverted);
    }
  }
  void finish(const core::Environment& env) { next_idx = env.next_id(); }
  template <class Sink>
  void write_own_fields(Sink& sink) const {
    sink.optional_uint32(20, next_idx);
    sink.packed_varints(21, inverted_binary);
    sink.packed_varints(23, binary_is_inverted);
  }
  void read_own_field(WireReader& r) {
    switch (r.field()) {
      case 20:
        r.read("next_idx", next_idx);
        break;
      case 21:
        r.read("inverted_binary", inverted_binary);
        break;
      case 23:
        r.read("binary_is_inverted", binary_is_inverted);
        break;
      default:
        break;
    }
  }
  // Each Binary variable, preceded by its twin when flagged.
  [[nodiscard]] Status add_binaries(internal::Records& records, core::CancelPoll& poll) const;
  [[nodiscard]] std::optional<core::VarId> next_id() const noexcept { return next_idx; }
  // Version 1 lists no skipped ids.
  [[nodiscard]] static std::span<const std::uint32_t> skipped_ids() noexcept { return {}; }
};

static_assert(internal::EnvironmentVersion<SerEnvironment>);

}  // namespace zelkmodel::serializer::v1
