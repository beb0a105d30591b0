// solution.hpp (version 0): the first form of the solution message, read for solution blobs
// of version 0. Values are laid out row by row per variable type, results row by row in
// nested messages; the sense may be missing and is then inferred from the best sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {

/// `BoolVec`: `values` (1, packed bools), the results of one row.
struct BoolVec {
  std::vector<bool> values;
};

/// `OptBoolVec`: `vector` (1), one row of results or nothing.
struct OptBoolVec {
  std::optional<BoolVec> vector;
};

/// `SerSolution`, version 0. For R = `num_samples` rows and N columns of a type, that
/// type's list holds R * N values and column k of the type in row r stands at r * N + k.
/// The system only reads this message; the writer serves tests and tools.
struct SerSolution {
  std::uint64_t num_samples = 0;
  std::uint32_t sample_len = 0;
  Bytes sample_types;
  Bytes bins;
  std::vector<std::int32_t> spins;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values;
  std::vector<bool> has_obj_value;
  std::vector<double> raw_energies;
  std::vector<bool> has_raw_energy;
  std::optional<std::uint64_t> best_sample_idx;
  std::optional<Bytes> timing;
  std::vector<std::string> variable_names;
  std::vector<OptBoolVec> constraints;
  std::vector<OptBoolVec> variable_bounds;
  std::optional<std::string> sense;

  /// Writes the fields in tag order, defaults left out, optional fields whenever present.
  template <class Sink>
  void write_fields(Sink& sink) const;
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// Parses `bytes` whole within `options`; a `vector` given twice keeps the last. Tags other
  /// than 1 to 18 are skipped. Fails with `Decoding`, naming `OptBoolVec` and `BoolVec` inside
  /// rows. `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<SerSolution> parse(ByteView bytes, const DecodeOptions& options,
                                                 EndWatch* watch = nullptr);
  /// The solution. Columns only when R is not 0, for the first min(`sample_types`,
  /// `variable_names`) entries (code 4: none; a repeated name replaces its column in
  /// place). Objective values and raw energies are present when every flag is true.
  /// Constraint results are named "c0", "c1", ...; bound results by `variable_names`, each
  /// of which gets one; either is read only when every row holds a `vector`. Feasibility is
  /// rebuilt from them. Without `sense`, Maximize when a feasible row has a raw energy not
  /// at least that of the best sample (NaN included), else Minimize.
  /// Fails with `Decoding` for an unknown sense ("Matching variant not found"), a type list
  /// not holding R values per column of its type, result rows not numbering the rows or
  /// differing in length from the first row (constraints) or from `variable_names`
  /// (bounds), a repeated bound name, a `best_sample_idx` beyond the raw energies it must
  /// select from and columns with counts neither one per row nor none; with
  /// `SampleIncompatibleVtype` for a Binary value other than 0 or 1 or a Spin value other
  /// than -1 or 1; with `Computation` for counts adding up past 2^64 - 1; with the timing's
  /// error (the timing read within `options`); with `Interrupted` when the cancellation check
  /// stops it. A column code of 5 or more is the internal fault "invalid vtype number".
  [[nodiscard]] Result<core::Solution> extract(const DecodeOptions& options) const;
  /// `parse`, then `extract`.
  [[nodiscard]] static Result<core::Solution> decode_from_bytes(ByteView bytes,
                                                                const DecodeOptions& options);
};

}  // namespace zelkmodel::serializer::v0
