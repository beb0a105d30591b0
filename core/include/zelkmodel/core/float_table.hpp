// float_table.hpp: a read-only two-dimensional table of floats in the caller's memory.
#pragma once

#include <cstddef>
#include <cstring>

namespace zelkmodel::core {

/// `rows` x `cols` 64-bit floats, value (r, c) at `data` + r x `row_stride` + c x
/// `col_stride` bytes. Strides may have any sign and the data any alignment, so a NumPy
/// array of any layout is read in place. The caller keeps the memory alive and unchanged
/// while the table is read.
struct FloatTable {
  const std::byte* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t col_stride = 0;

  /// The value at (r, c). Precondition: r < rows, c < cols.
  [[nodiscard]] double at(std::size_t r, std::size_t c) const noexcept {
    double x;
    std::memcpy(&x,
                data + static_cast<std::ptrdiff_t>(r) * row_stride +
                    static_cast<std::ptrdiff_t>(c) * col_stride,
                sizeof x);
    return x;
  }
};

}  // namespace zelkmodel::core
