// typed_variable_lists.hpp: the id, name and bound lists that both versions of the
// environment message share (tags 3 to 18), with their writing, reading and rebuilding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/variable.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/decode_options.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::internal {

/// Stored records of a rebuilt environment, in any order.
using Records = std::vector<std::pair<core::VarId, core::Variable>>;

/// Fails with `Decoding` when the next id the environment of `records` gets (`next_id`,
/// raised to 1 + the largest id) exceeds the variables and the distinct `ghosts` below it by
/// more than `allowance` lets `message_bytes` bytes of known fields pay for (see
/// `UnlistedIds`, decode_options.hpp); an id of 2^32 - 1 is left to `Environment::restore`,
/// which refuses it. O(n), O(n log n) for ghosts out of order; fails with `Interrupted` when
/// `poll` answers stop.
[[nodiscard]] Status check_id_span(const Records& records, std::optional<core::VarId> next_id,
                                   std::span<const std::uint32_t> ghosts,
                                   std::uint64_t message_bytes, const UnlistedIds& allowance,
                                   core::CancelPoll& poll);

/// Lists of Binary, Spin, Integer and Real variables. Integer and Real variables carry one
/// has-lower and one has-upper flag each and a bound value per true flag. Names are views
/// into the environment written or the bytes read.
struct TypedVariableLists {
  std::vector<std::uint32_t> binary;
  std::vector<std::uint32_t> spin;
  std::vector<std::uint32_t> integer;
  std::vector<std::uint32_t> real;
  std::vector<std::string_view> binary_names;
  std::vector<std::string_view> spin_names;
  std::vector<std::string_view> integer_names;
  std::vector<std::string_view> real_names;
  std::vector<bool> integer_bounds_has_lower;
  std::vector<bool> integer_bounds_has_upper;
  std::vector<double> integer_bounds_lower;
  std::vector<double> integer_bounds_upper;
  std::vector<bool> real_bounds_has_lower;
  std::vector<bool> real_bounds_has_upper;
  std::vector<double> real_bounds_lower;
  std::vector<double> real_bounds_upper;

  /// Appends variable `id` to the lists of its type; a twin (InvertedBinary) is left out, as
  /// each version lists twins its own way.
  void append(core::VarId id, const core::Variable& variable);

  /// Writes tags 3 to 18 in tag order.
  template <class Sink>
  void write_fields(Sink& sink) const {
    sink.packed_varints(3, binary);
    sink.packed_varints(4, spin);
    sink.packed_varints(5, integer);
    sink.packed_varints(6, real);
    sink.repeated_strings(7, binary_names);
    sink.repeated_strings(8, spin_names);
    sink.repeated_strings(9, integer_names);
    sink.repeated_strings(10, real_names);
    sink.packed_varints(11, integer_bounds_has_lower);
    sink.packed_varints(12, integer_bounds_has_upper);
    sink.packed_doubles(13, integer_bounds_lower);
    sink.packed_doubles(14, integer_bounds_upper);
    sink.packed_varints(15, real_bounds_has_lower);
    sink.packed_varints(16, real_bounds_has_upper);
    sink.packed_doubles(17, real_bounds_lower);
    sink.packed_doubles(18, real_bounds_upper);
  }

  /// Reads the reader's current field when its tag is 3 to 18; false for any other tag.
  bool read_field(WireReader& reader);

  /// Number of ids in the four id lists: an upper bound of the variables they make.
  [[nodiscard]] std::size_t num_ids() const noexcept {
    return binary.size() + spin.size() + integer.size() + real.size();
  }

  /// Fails with `Decoding` when `binary_names` is shorter than `binary`.
  [[nodiscard]] Status check_binary_names() const;

  /// Adds the Spin, Integer and Real variables to `records`. Fails with `Decoding` when a
  /// names or flag list is shorter than its ids or a value list than its true flags, with
  /// the `InvalidBounds` of a refused Integer bound, and with `Interrupted` when `poll` (one
  /// unit per variable) answers stop.
  [[nodiscard]] Status add_spin_integer_real(Records& records, core::CancelPoll& poll) const;
};

}  // namespace zelkmodel::serializer::internal
