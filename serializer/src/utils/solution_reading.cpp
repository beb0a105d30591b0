/*
 * Turns the raw lists of a solution message into core values and checks their sizes and names.
 * FixedRows derives the lengths that later lists may have from the row count and type codes.
 * ResultColumns puts one empty vector per name into a result map and keeps pointers to them,
 * through which rows are appended; feasibility then folds the filled maps into one flag per row.
 * Loops whose length comes from the data ask the cancellation poll as they go.
 */
#include "utils/solution_reading.hpp"

#include <limits>
#include <utility>

#include "utils/polled_loop.hpp"
#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/core/column.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::serializer::internal {

Result<types::Sense> sense_from_text(std::string_view text) {
  if (text == "Minimize" || text == "Min") return types::Sense::Minimize;
  if (text == "Maximize" || text == "Max") return types::Sense::Maximize;
  return fail(ErrorKind::Decoding, "Matching variant not found");
}

Result<core::Column> integer_column(std::span<const std::int64_t> values, core::CancelPoll& poll) {
  core::Column column(core::ColKind::Integer);
  const bool done = polled_blocks(values.size(), poll, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      // Column and assignment are both Integer, so a refused push is a fault of the program, not
      // of the data.
      if (!column.push(core::Assignment::integer(values[i]))) {
        error::internal_fault("an Integer column refused an Integer assignment");
      }
    }
  });
  if (!done) return core::interrupted();
  return column;
}

ZelkModelError corrupt(std::string text) {
  return ZelkModelError(ErrorKind::Decoding, std::move(text));
}

ZelkModelError counts_refused(ZelkModelError error) {
  // Only the wrong-length kind becomes a Decoding error, with its message kept; other kinds pass
  // through unchanged.
  if (error.kind() != ErrorKind::SampleIncorrectLength) return error;
  return corrupt(std::string(error.message()));
}

ZelkModelError too_short(std::string_view list, std::uint64_t have, std::uint64_t need) {
  std::string text(list);
  text += " holds ";
  types::append_integer(text, have);
  text += " values; ";
  types::append_integer(text, need);
  text += " are needed";
  return corrupt(std::move(text));
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t product = 0;
  // For example, 2^32 times 2^32 is 2^64, one past the range, and gives UINT64_MAX instead of
  // wrapping to 0.
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

void FixedRows::note_types(ByteView codes) {
  // Starts from four zero counts, replacing those of an earlier call. Codes 0, 0, 2, 4 give 2, 0,
  // 1, 0: code 4 is accepted but has no slot.
  columns_.emplace();
  for (const std::uint8_t code : codes) {
    if (code > 4) {
      columns_.reset();
      return;
    }
    if (code < 4) ++(*columns_)[code];
  }
}

// An unset row count compares unequal to 0 and is returned as it is, still unset.
Most FixedRows::counts() const { return rows_ == 0 ? std::nullopt : rows_; }

Most FixedRows::values(std::uint8_t code) const {
  if (!rows_ || *rows_ == 0 || !columns_) return std::nullopt;
  // The code must be below 4, since the index is not checked. With 3 rows and two columns of kind
  // 0, values(0) is 6.
  return saturating_mul(*rows_, (*columns_)[code]);
}

template <class NameAt>
Result<ResultColumns> ResultColumns::open_each(core::ResultMap& map, std::size_t count,
                                               NameAt&& name_at, std::string_view list,
                                               std::size_t rows, core::CancelPoll& poll,
                                               bool check) {
  ResultColumns columns;
  columns.vectors_.reserve(count);
  // New names are expected at the end of the map, so the entries from this position on are the
  // ones added here, in the order given.
  const std::size_t first = map.size();
  map.reserve(first + count);
  for (std::size_t j = 0; j < count; ++j) {
    if (poll.cancelled()) return core::interrupted();
    const std::string_view name = name_at(j);
    // Catches repeats within the list as well as names already in the map. Failing here leaves the
    // names inserted so far in place.
    if (check && map.contains(name)) {
      std::string text(list);
      text += " repeats the name '";
      error::append_quote(text, name);
      text += '\'';
      return std::unexpected(corrupt(std::move(text)));
    }
    std::vector<bool> flags;
    flags.reserve(rows);
    // The name is copied because the view may point into a buffer that the next call of name_at
    // overwrites, as in open_numbered.
    map.emplace(std::string(name), std::move(flags));
  }
  // Pointers are taken once every name is in: later insertions could move the values.
  for (auto it = map.begin() + static_cast<std::ptrdiff_t>(first); it != map.end(); ++it) {
    columns.vectors_.push_back(&it.value());
  }
  return columns;
}

Result<ResultColumns> ResultColumns::open(core::ResultMap& map,
                                          std::span<const std::string_view> names,
                                          std::string_view list, std::size_t rows,
                                          core::CancelPoll& poll) {
  return open_each(
      map, names.size(), [&](std::size_t j) { return names[j]; }, list, rows, poll, true);
}

Result<ResultColumns> ResultColumns::open_numbered(core::ResultMap& map, std::size_t count,
                                                   std::size_t rows, core::CancelPoll& poll) {
  std::string name = "c";
  const auto numbered = [&](std::size_t j) {
    name.resize(1);  // "c", the number appended after it
    types::append_integer(name, std::uint64_t{j});
    return std::string_view(name);
  };
  // Distinct numbers cannot repeat in an empty map, so the lookup per name is skipped.
  return open_each(map, count, numbered, "constraint names", rows, poll, false);
}

Result<std::optional<std::vector<bool>>> feasibility(const core::ResultMap& constraints,
                                                     const core::ResultMap& bounds,
                                                     std::size_t rows, core::CancelPoll& poll) {
  if (constraints.empty() && bounds.empty()) return std::nullopt;
  std::vector<bool> feasible(rows, true);
  for (const core::ResultMap* map : {&constraints, &bounds}) {
    for (const auto& [name, flags] : *map) {
      // The extra unit makes empty vectors count too, so a map of many names without rows still
      // reaches the poll.
      if (poll.cancelled(1 + flags.size())) return core::interrupted();
      // Must precede the loop, which writes feasible at the same indices. A shorter vector leaves
      // the later rows as they are: with 3 rows, flags 1, 0, 1 and 1, 1 give 1, 0, 1.
      if (flags.size() > rows) error::internal_fault("a result vector outgrew its rows");
      for (std::size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i]) feasible[i] = false;
      }
    }
  }
  return feasible;
}

}  // namespace zelkmodel::serializer::internal
