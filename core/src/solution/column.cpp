/*
 * Implements a column whose kind is chosen at run time, as a variant over the four `ColElement`
 * types. The kind fixes the alternative at construction, and operations then visit the storage, so
 * selecting or extracting rows gives a column of the same kind. Single values leave as an
 * `Assignment`, read as double and converted back by kind.
 */
#include "zelkmodel/core/column.hpp"

#include <algorithm>
#include <utility>

#include "solution/element_conversion.hpp"
#include "solution/row_check.hpp"
#include "solution/row_select.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {

std::optional<ColKind> column_kind(types::Vtype vtype) noexcept {
  switch (vtype) {
    case types::Vtype::Binary:
      return ColKind::Binary;
    case types::Vtype::Spin:
      return ColKind::Spin;
    case types::Vtype::Integer:
      return ColKind::Integer;
    case types::Vtype::Real:
      return ColKind::Real;
    case types::Vtype::InvertedBinary:
      break;
  }
  // An InvertedBinary variable has no column kind of its own, so callers must handle the empty
  // result.
  return std::nullopt;
}

Column::Column(ColKind kind) : storage_(empty_storage(kind)) {}

Column::Storage Column::empty_storage(ColKind kind) {
  switch (kind) {
    case ColKind::Binary:
      return ColElement<std::uint8_t>();
    case ColKind::Spin:
      return ColElement<std::int8_t>();
    case ColKind::Integer:
      return ColElement<std::int64_t>();
    case ColKind::Real:
      break;
  }
  return ColElement<double>();
}

Column Column::with(const Assignment& a) {
  Column c(a.kind());
  // `c` was built from the kind of `a`, so a refusal means that kind and stored type disagree,
  // which is a fault in the program and not in the input.
  if (!c.push(a)) error::internal_fault("a column refused an assignment of its own kind");
  return c;
}

std::size_t Column::size() const noexcept {
  return std::visit([](const auto& e) { return e.size(); }, storage_);
}

// The pointer into the storage is passed without its type; `kind()` goes along to tell how the
// values are to be read.
ColumnValues Column::values() const noexcept {
  return visit_stored([this](auto stored) {
    return ColumnValues(static_cast<const void*>(stored.data()), stored.size(), kind());
  });
}

// Nothing is checked here: `begin + n` must not exceed `size()`, and `out` needs room for `n`
// doubles.
void Column::read(std::size_t begin, std::size_t n, double* out) const noexcept {
  visit_stored([begin, n, out](auto stored) {
    const auto* from = stored.data() + begin;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(from[i]);
  });
}

std::size_t Column::nbytes() const noexcept {
  return visit_stored([](auto stored) { return stored.size_bytes(); });
}

Status Column::push(const Assignment& a) {
  return std::visit([&a](auto& e) { return e.push(a); }, storage_);
}

Assignment Column::as_assignment(std::size_t row) const {
  // The check has to come before the indexing below, which uses `row` as given.
  internal::check_row(row, size(), "a column");
  const double x = values()[row];
  switch (kind()) {
    case ColKind::Binary:
      return Assignment::binary(internal::to_element<std::uint8_t>(x));
    case ColKind::Spin:
      return Assignment::spin(internal::to_element<std::int8_t>(x));
    case ColKind::Integer:
      return Assignment::integer(internal::to_element<std::int64_t>(x));
    case ColKind::Real:
      break;
  }
  return Assignment::real(x);
}

std::vector<Assignment> Column::as_assignments() const {
  std::vector<Assignment> out;
  out.reserve(size());
  for (std::size_t row = 0; row < size(); ++row) out.push_back(as_assignment(row));
  return out;
}

Column Column::extract(std::size_t row) const {
  internal::check_row(row, size(), "a column");
  return std::visit(
      [row](const auto& e) {
        using Element = std::decay_t<decltype(e)>;
        // The inner braces make a list of one value, so the result has one row and the same
        // element type.
        return Column(Element({e.values_[row]}));
      },
      storage_);
}

void Column::remove(std::size_t row) {
  internal::check_row(row, size(), "a column");
  // Later rows move down by one, so row numbers above `row` that a caller holds are stale
  // afterwards. Removing many rows one by one shifts the tail each time.
  visit_storage([row](auto& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(row)); });
}

Column Column::filter_by_mask(const std::vector<bool>& mask) const {
  // The mask is first turned into the positions of its true entries, which leaves one path,
  // `take`, for selecting rows.
  return take(internal::true_positions(mask));
}

Column Column::take(std::span<const std::size_t> rows) const {
  return std::visit(
      [rows](const auto& e) {
        using Element = std::decay_t<decltype(e)>;
        return Column(Element(internal::taken(e.values_, rows)));
      },
      storage_);
}

// Variants compare their alternative first, so columns of different kinds are unequal even when
// both are empty or hold the same numbers.
bool operator==(const Column& a, const Column& b) { return a.storage_ == b.storage_; }

}  // namespace zelkmodel::core
