// rows_eval.hpp: expressions evaluated over the rows of solution columns, a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/column.hpp"
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core::internal {

/// Where a variable takes its values from: a column, read as it is or, for an inverted twin,
/// as 1 - value.
struct VarColumn {
  const Column* column = nullptr;
  bool inverted = false;
};

/// Expressions over columns, evaluated a block of rows at a time. Each row sees exactly the
/// operations of the dense evaluation (`Expression::evaluate_sample_quick`) in the same
/// order: the offset, then bias x value per linear term, (row value x column value) x bias
/// per quadratic entry, the coefficient times its values per higher-order entry. So the
/// floats agree bit for bit with an evaluation of each row's dense sample.
///
/// Every variable the expressions use is resolved to its column once; a block then holds
/// each such variable's values as floats side by side, shared by all the expressions, and
/// every expression runs term by term over the block.
class RowsEvaluator {
 public:
  /// The rows of a block; every block but the last is full.
  static constexpr std::size_t kBlockRows = 64;

  /// Called with an expression's position, the block's first row and the block's values.
  using Sink = std::function<void(std::size_t expr, std::size_t start, std::span<const double>)>;

  /// Precondition: `column_of(id)` gives, for each id an expression stores, a column that
  /// reaches every row to be evaluated; the columns must outlive the evaluator unchanged.
  RowsEvaluator(std::span<const Expression* const> exprs,
                const std::function<VarColumn(VarId)>& column_of);

  /// Evaluates rows [0, rows): for each block in row order, each expression in order.
  /// False, some blocks left out, when the cancellation check stopped the work.
  [[nodiscard]] bool run(std::size_t rows, const Sink& sink) const;

 private:
  struct Pair {
    std::uint32_t row;
    std::uint32_t column;
    double bias;
  };
  // An expression with its ids replaced by slots of the block.
  struct Plan {
    double offset = 0.0;
    std::vector<std::pair<std::uint32_t, double>> linear;
    std::vector<Pair> quadratic;
    std::vector<std::uint32_t> higher_slots;
    std::vector<std::size_t> higher_ends;
    std::vector<double> higher_bias;
  };

  void fill_block(std::size_t start, std::size_t n, std::vector<double>& block,
                  std::vector<const double*>& at) const;

  std::vector<VarColumn> slots_;
  std::vector<Plan> plans_;
};

}  // namespace zelkmodel::core::internal
