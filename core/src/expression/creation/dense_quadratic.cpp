#include <string>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

std::string short_matrix_message(std::size_t have, std::size_t n) {
  std::string out = "a dense matrix of ";
  types::append_integer(out, std::uint64_t{n});
  out += " x ";
  types::append_integer(out, std::uint64_t{n});
  out += " needs that many values, got ";
  types::append_integer(out, std::uint64_t{have});
  return out;
}

}  // namespace

Result<Expression> Expression::from_dense_quadratic(std::span<const double> matrix, std::size_t n,
                                                    std::optional<double> offset, ArcEnv env) {
  // n * n must not overflow, and ids run up to n - 1, so n above 2^32 can never fit anyway.
  if (n > std::size_t{1} << 32 || (n != 0 && matrix.size() / n < n)) {
    return fail(ErrorKind::Computation, short_matrix_message(matrix.size(), n));
  }
  // 0.0 + offset turns a given -0.0 into 0.0.
  Expression out(std::move(env), 0.0 + offset.value_or(0.0), Linear(), Quadratic());
  Linear& linear = out.linear_;
  Quadratic& quadratic = *out.quadratic_;
  for (std::size_t d = 0; d < n; ++d) {
    const auto row = static_cast<VarId>(d);
    linear.add(row, matrix[d * n + d]);
    for (std::size_t i = d + 1; i < n; ++i) {
      const double f = matrix[d * n + i] + matrix[i * n + d];
      // Rows and columns arrive in ascending order, so every addition appends.
      if (f != 0.0) quadratic.add(row, static_cast<VarId>(i), f);
    }
  }
  return out;
}

}  // namespace zelkmodel::core
