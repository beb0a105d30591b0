// content.hpp: PyExprContent, the shared content behind a PyExpression (a standalone
// expression or the objective of a model), and its arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "binding/shared.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::python {

using ExprCell = Shared<core::Expression>;
using ModelCell = Shared<core::Model>;

/// The operator of the arithmetic family.
enum class Arith : std::uint8_t { Add, Sub, Mul };

class PyExprContent;

/// The right operand of the arithmetic: a number, a variable or another content (borrowed
/// for the length of one call).
using Operand = std::variant<double, const core::VarRef*, const PyExprContent*>;

/// Designates one expression: `Expr`, a standalone expression in its own cell, or `Model`,
/// the objective of a model (read afresh at each use, under the whole model's lock). Copies
/// share the cell.
class PyExprContent {
 public:
  /// A standalone content over a new cell holding `e`.
  explicit PyExprContent(core::Expression e) : v_(ExprCell::make(std::move(e))) {}
  explicit PyExprContent(ExprCell cell) : v_(std::move(cell)) {}
  explicit PyExprContent(ModelCell model) : v_(std::move(model)) {}

  [[nodiscard]] bool is_model() const noexcept { return v_.index() == 1; }
  /// Equal for two contents that share one cell (and so one lock).
  [[nodiscard]] const void* cell() const noexcept {
    return std::visit([](const auto& c) { return c.cell(); }, v_);
  }
  [[nodiscard]] const ExprCell* expr_cell() const noexcept { return std::get_if<0>(&v_); }
  [[nodiscard]] const ModelCell* model_cell() const noexcept { return std::get_if<1>(&v_); }

  /// Runs `f(const Expression&)` under the read lock.
  template <class F>
  decltype(auto) read(F&& f) const {
    if (const ExprCell* e = expr_cell()) return f(*e->read());
    return f(std::get<1>(v_).read()->objective);
  }
  /// Runs `f(Expression&)` under the write lock.
  template <class F>
  decltype(auto) write(F&& f) const {
    if (const ExprCell* e = expr_cell()) return f(*e->write());
    return f(std::get<1>(v_).write()->objective);
  }

  /// A copy of the designated expression (its environment shared).
  [[nodiscard]] core::Expression copy() const;
  /// The environment of the designated expression (the model's for a view).
  [[nodiscard]] core::ArcEnv env() const;
  /// The negated expression as a new expression.
  [[nodiscard]] core::Expression neg() const;
  /// The readable text.
  [[nodiscard]] Result<std::string> str() const;

  /// The designated expression `op` the operand, as a new expression.
  [[nodiscard]] Result<core::Expression> apply(Arith op, Operand rhs) const;
  /// Changes the designated expression in place. An operand sharing this content's cell is
  /// read before the write lock is taken, so the change never waits on its own lock.
  [[nodiscard]] Status apply_assign(Arith op, Operand rhs) const;
  /// The power rule of the core into a new expression, or in place.
  [[nodiscard]] Result<core::Expression> pow(std::uint64_t n) const;
  [[nodiscard]] Status pow_assign(std::uint64_t n) const;
  /// `target` replaced by `replacement` in a new expression.
  [[nodiscard]] Result<core::Expression> substitute(const core::VarRef& target,
                                                    const core::Expression& replacement) const;

  /// Structural equality of the two designated expressions.
  [[nodiscard]] bool eq(const PyExprContent& other) const;
  /// Content equality (variables matched by name). A model view is always the receiver of
  /// the core call, so between a view and a standalone expression both directions agree.
  [[nodiscard]] bool equal_contents(const PyExprContent& other) const;

 private:
  std::variant<ExprCell, ModelCell> v_;
};

/// `e op rhs` on a plain expression, in place; the core checks apply and nothing changes on
/// failure.
[[nodiscard]] Status apply_to(core::Expression& e, Arith op, Operand rhs);

/// x - e: the variable minus the designated expression.
[[nodiscard]] Result<core::Expression> sub(const core::VarRef& x, const PyExprContent& e);

}  // namespace zelkmodel::python
