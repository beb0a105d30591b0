// solution_reading.hpp: the steps both solution readers share: the sense text (the model
// reader's too), exact Integer columns, result vectors by name and the feasibility rebuilt
// from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::serializer::internal {

/// "Minimize" or "Min" give Minimize, "Maximize" or "Max" Maximize, compared exactly; any
/// other text fails with `Decoding` "Matching variant not found".
[[nodiscard]] Result<types::Sense> sense_from_text(std::string_view text);

/// An Integer column of `values`, each stored as pushing it as an Integer assignment stores
/// it, so the integers from 2^63 - 512 up, which a column holds as 2^63, are accepted here
/// although `Solution::add_integer` refuses 2^63. One unit of `poll` per value; fails with
/// `Interrupted` when it answers stop.
[[nodiscard]] Result<core::Column> integer_column(std::span<const std::int64_t> values,
                                                  core::CancelPoll& poll);

/// A `Decoding` error carrying `text`.
[[nodiscard]] ZelkModelError corrupt(std::string text);

/// "{list} holds {have} values; {need} are needed": a list too short for what the message
/// announces.
[[nodiscard]] ZelkModelError too_short(std::string_view list, std::uint64_t have,
                                       std::uint64_t need);

/// `a` * `b`, or UINT64_MAX when that overflows: a count from the data that can only be
/// compared, never allocated.
[[nodiscard]] std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept;

/// Results named by position ("c0", "c1", ...) beyond this many must each have a byte of the
/// message behind them, as a written name or a version-0 result would: a count alone does not
/// make them.
inline constexpr std::size_t kFreeNumberedNames = 4096;

/// The result vectors of one map being read column by column: `open` creates one empty
/// vector per name, in the order given, and the reader then appends row by row. A name
/// given twice fails with `Decoding`, since its vector would hold two values per row.
class ResultColumns {
 public:
  /// Creates an empty vector in `map` for each name, with room for `rows` flags. `list` names
  /// the name list in failure texts. Precondition: `map` holds none of the names yet and
  /// the message holds at least `rows` flags per name, so the room is not taken on trust.
  /// Each name counts in `poll`; fails with `Interrupted` when it answers stop.
  [[nodiscard]] static Result<ResultColumns> open(core::ResultMap& map,
                                                  std::span<const std::string_view> names,
                                                  std::string_view list, std::size_t rows,
                                                  core::CancelPoll& poll);
  /// `open` for the names "c0", "c1", ... up to "c{count - 1}", made one at a time.
  /// Precondition: `map` is empty.
  [[nodiscard]] static Result<ResultColumns> open_numbered(core::ResultMap& map, std::size_t count,
                                                           std::size_t rows,
                                                           core::CancelPoll& poll);
  /// Appends `value` to the vector of name `column`. Precondition: column < size().
  void append(std::size_t column, bool value) { (*vectors_[column]).push_back(value); }
  [[nodiscard]] std::size_t size() const noexcept { return vectors_.size(); }

 private:
  // `open` of the names `name_at(j)` gives for j below `count`; `check` whether a name may
  // already be there.
  template <class NameAt>
  static Result<ResultColumns> open_each(core::ResultMap& map, std::size_t count, NameAt&& name_at,
                                         std::string_view list, std::size_t rows,
                                         core::CancelPoll& poll, bool check);

  std::vector<std::vector<bool>*> vectors_;  // into the map, which takes no insertion after
};

/// What the fields of a solution message read so far fix of the lists that follow them: the
/// rows (`num_samples`) and the columns of each kind (`sample_types`). Both readers check a
/// list against them as it is read, so that a list longer than they allow is refused at its
/// first value too many; a list read before the field that fixes it is checked once the whole
/// message is read.
class FixedRows {
 public:
  void note_rows(std::uint64_t rows) { rows_ = rows; }
  /// A code above 4 leaves the columns unfixed: decoding stops at it as an internal fault.
  void note_types(ByteView codes);
  /// The rows, as the results take one row each.
  [[nodiscard]] Most rows() const { return rows_; }
  /// Counts, and the values of the columns of kind `code` (R each), when there are rows: a
  /// solution without them has no columns, and keeps its counts whatever their number.
  [[nodiscard]] Most counts() const;
  [[nodiscard]] Most values(std::uint8_t code) const;

 private:
  Most rows_;
  std::optional<std::array<std::uint64_t, 4>> columns_;  // by kind code
};

/// The refusal of decoded counts: not one per row is a corrupt message, a total past
/// 2^64 - 1 the refusal every solution gives.
[[nodiscard]] ZelkModelError counts_refused(ZelkModelError error);

/// One flag per row, false where any result vector of either map holds false; nullopt when
/// both maps are empty. Precondition: no vector holds more than `rows` flags. Fails with
/// `Interrupted` when `poll` answers stop.
[[nodiscard]] Result<std::optional<std::vector<bool>>> feasibility(
    const core::ResultMap& constraints, const core::ResultMap& bounds, std::size_t rows,
    core::CancelPoll& poll);

}  // namespace zelkmodel::serializer::internal
