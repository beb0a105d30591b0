// row_range.hpp: the rows of a solution as a range of views.
#pragma once

#include <cstddef>
#include <iterator>

namespace zelkmodel::core {

class Solution;

/// Rows 0 to size() - 1 of a solution, yielding one `View` (`SampleView` or `ResultView`)
/// per row. The number of rows is fixed when the range is made; the range must not outlive
/// the solution, and the solution must not change while it is in use.
template <class View>
class RowRange {
 public:
  class iterator {
   public:
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Solution* solution, std::size_t row) : solution_(solution), row_(row) {}
    View operator*() const { return View(*solution_, row_); }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++row_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.row_ == b.row_; }

   private:
    const Solution* solution_ = nullptr;
    std::size_t row_ = 0;
  };

  RowRange(const Solution& solution, std::size_t rows) : solution_(&solution), rows_(rows) {}
  [[nodiscard]] iterator begin() const { return iterator(solution_, 0); }
  [[nodiscard]] iterator end() const { return iterator(solution_, rows_); }
  [[nodiscard]] std::size_t size() const noexcept { return rows_; }

 private:
  const Solution* solution_;
  std::size_t rows_;
};

}  // namespace zelkmodel::core
