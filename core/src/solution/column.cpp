#include "zelkmodel/core/column.hpp"

#include <algorithm>
#include <utility>

#include "solution/element_conversion.hpp"
#include "solution/row_check.hpp"

namespace zelkmodel::core {

Column::Column(ColKind kind) : Column(kind, {}) {}

Column::Column(ColKind kind, std::vector<double> values)
    : storage_(make_storage(kind, std::move(values))) {}

Column::Storage Column::make_storage(ColKind kind, std::vector<double> values) {
  switch (kind) {
    case ColKind::Binary:
      return Storage(std::in_place_index<0>, ColElement<std::uint8_t>(std::move(values)));
    case ColKind::Spin:
      return Storage(std::in_place_index<1>, ColElement<std::int8_t>(std::move(values)));
    case ColKind::Integer:
      return Storage(std::in_place_index<2>, ColElement<std::int64_t>(std::move(values)));
    case ColKind::Real:
      break;
  }
  return Storage(std::in_place_index<3>, ColElement<double>(std::move(values)));
}

Column Column::with(const Assignment& a) { return Column(a.kind(), {a.to_double()}); }

std::span<const double> Column::values() const noexcept {
  return std::visit([](const auto& e) { return e.values(); }, storage_);
}

std::vector<double>& Column::storage() noexcept {
  return std::visit([](auto& e) -> std::vector<double>& { return e.values_; }, storage_);
}

Status Column::push(const Assignment& a) {
  return std::visit([&a](auto& e) { return e.push(a); }, storage_);
}

Assignment Column::as_assignment(std::size_t row) const {
  const std::span<const double> v = values();
  internal::check_row(row, v.size(), "a column");
  const double x = v[row];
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
  const std::span<const double> v = values();
  internal::check_row(row, v.size(), "a column");
  return Column(kind(), {v[row]});
}

void Column::remove(std::size_t row) {
  std::vector<double>& v = storage();
  internal::check_row(row, v.size(), "a column");
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
}

Column Column::filter_by_mask(const std::vector<bool>& mask) const {
  const std::span<const double> v = values();
  const std::size_t n = std::min(v.size(), mask.size());
  std::vector<double> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i]) out.push_back(v[i]);
  }
  return Column(kind(), std::move(out));
}

bool operator==(const Column& a, const Column& b) {
  return a.kind() == b.kind() && std::ranges::equal(a.values(), b.values());
}

}  // namespace zelkmodel::core
