// solution.hpp (version 1): the solution message every solution is written with. Binary
// and Spin values and the result flags take one bit each; feasibility is not stored but
// rebuilt from the results on reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "utils/bit_vec.hpp"
#include "versions/v0/timing.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v1 {

/// `SerSolution`, version 1, as written. Value arrays are column-major (each column's R rows
/// in turn, R = `num_samples`), result matrices row-major (bit r * N + j is name j in row
/// r). Names, counts, energies and the Integer and Real values are written straight from
/// the solution, so a message lives no longer than its solution, unchanged.
struct SerSolution {
  std::uint64_t num_samples = 0;
  std::string_view sense;
  std::optional<v0::SerTiming> timing;
  Bytes sample_types;
  internal::BitVec bins;
  std::uint64_t n_bins = 0;
  internal::BitVec spins;
  std::uint64_t n_spins = 0;
  internal::BitVec constraints;
  internal::BitVec variable_bounds;
  const core::Solution* solution = nullptr;

  /// The message of `solution` (filled by `fill`).
  [[nodiscard]] static Result<SerSolution> create(const core::Solution& solution);
  /// Fills this empty message from `solution`. A Binary value is bit 1 when it reads as 1
  /// as a saturated byte, a Spin value when it reads as -1; Integer values are written
  /// truncated and saturated to int64 (NaN as 0). Fails with the timing's `Internal` error
  /// for a timing before the epoch, and with `Computation` for a result vector longer than
  /// the rows, as the results kept after every column was removed are: the message has no
  /// rows to hold them, and writing it would lose them.
  [[nodiscard]] Status fill(const core::Solution& solution);
  /// Writes the fields in tag order, defaults left out, `timing` whenever present.
  template <class Sink>
  void write_fields(Sink& sink) const;
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// `ParsedSolution::parse`, then `extract`, within `options`.
  [[nodiscard]] static Result<core::Solution> decode_from_bytes(ByteView bytes,
                                                                const DecodeOptions& options);
};

/// `SerSolution`, version 1, as read: every field as the bytes hold it, strings and bytes
/// viewing into them.
struct ParsedSolution {
  std::uint64_t num_samples = 0;
  std::vector<std::string_view> variable_names;
  std::string_view sense;
  std::optional<ByteView> timing;
  ByteView sample_types;
  ByteView bins;
  std::uint64_t n_bins = 0;
  ByteView spins;
  std::uint64_t n_spins = 0;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values;
  std::vector<double> raw_energies;
  ByteView constraints;
  std::uint64_t n_constraints = 0;
  ByteView variable_bounds;
  std::uint64_t n_variable_bounds = 0;
  std::vector<std::string_view> constraint_names;
  std::vector<std::string_view> variable_bound_names;

  /// Parses `bytes` whole within `options`; tags other than 1 to 14 and 17 to 22 are skipped.
  /// Fails with `Decoding`. `watch`, when given, records whether the outcome hung on the end
  /// of `bytes`.
  [[nodiscard]] static Result<ParsedSolution> parse(ByteView bytes, const DecodeOptions& options,
                                                    EndWatch* watch = nullptr);
  /// The solution: sense, counts, energies (present when not empty), timing (read within
  /// `options`), the columns of
  /// the first min(`sample_types`, `variable_names`) entries (code 4: none; a repeated name
  /// replaces its column in place), the result maps (names from `constraint_names`, else
  /// "c0", "c1", ...; from `variable_bound_names`, else `variable_names`) and the
  /// feasibility they give. Fails with "Matching variant not found" for an unknown sense,
  /// with the timing's error, and with `Decoding` when a value array or result matrix holds
  /// fewer values than its columns and rows need, when a result name list repeats a name
  /// it uses, when results are announced for rows no column holds, when more than
  /// `kFreeNumberedNames` results named by position have fewer bytes of `constraints` than
  /// results, or when there are columns and counts neither one per row nor none; with
  /// `Computation` when the counts add up past 2^64 - 1; with `Interrupted` when the
  /// cancellation check stops it. A column code of 5 or more is the internal fault "invalid
  /// vtype number".
  [[nodiscard]] Result<core::Solution> extract(const DecodeOptions& options) const;

 private:
  // The result maps of `rows` rows; each fails as `extract` describes.
  [[nodiscard]] Status read_constraints(core::ResultMap& map, std::size_t rows,
                                        core::CancelPoll& poll) const;
  [[nodiscard]] Status read_variable_bounds(core::ResultMap& map, std::size_t rows,
                                            core::CancelPoll& poll) const;
};

}  // namespace zelkmodel::serializer::v1
