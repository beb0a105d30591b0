// Texts of large objects stopped by the cancellation check, wherever it stops them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/stops_at_every_question.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/io/constraint_collection_text.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/expr_text.hpp"
#include "zelkmodel/io/model_text.hpp"
#include "zelkmodel/io/solution_text.hpp"
#include "zelkmodel/io/var_text.hpp"

namespace zelkmodel::io {
namespace {

using types::Vtype;

// A dense quadratic objective over 300 variables, 10 constraints as large, and 20,000 more
// variables of every type for the listing's sections.
core::Model large_model() {
  core::Model m = core::Model::create("large");
  const Vtype kinds[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
  // The sum starts as 1.5 x and then gains x0 to x299, so it has 301 linear terms. Squaring it
  // yields 301 * 300 / 2 = 45150 products of two different variables, which makes the objective
  // text long.
  core::Expression sum = core::ops::expr::mul(
      core::Expression::from_var(m.add_var("x", Vtype::Binary, {}).value()).value(), 1.5);
  // The type cycles with i % 4, so each of the four types gets 5075 of these variables. Those from
  // x300 on stay out of the expression and lengthen just the parts that list variables.
  for (int i = 0; i < 20300; ++i) {
    const core::VarRef v = m.add_var("x" + std::to_string(i), kinds[i % 4], {}).value();
    if (i < 300) {
      EXPECT_TRUE(sum.add_assign(core::Expression::from_var(v).value()));
    }
  }
  m.set_objective(core::ops::expr::pow(sum, 2).value());
  // Each constraint scales the whole objective by k + 1, from 1 to 10, so its text is about as
  // long as the objective's.
  for (int k = 0; k < 10; ++k) {
    auto c = core::Constraint::create(core::ops::expr::mul(m.objective, k + 1.0),
                                      types::Comparator::Le, k);
    EXPECT_TRUE(m.constraints.add_constraint(std::move(c).value()));
  }
  return m;
}

// Each text polled is byte for byte the plain rendering, and stops at every question.
TEST(RenderCancel, TextsStopAtEveryQuestionAndMatchTheUnpolledText) {
  const core::Model model = large_model();
  core::ArcEnv binaries;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(binaries.insert("b" + std::to_string(i), Vtype::Binary, {}));
  }
  const core::Solution solution = core::Solution::from_random(5000, 7, binaries).value();
  // Declared before `texts`, like the model and the solution, because the lambdas below capture
  // them by reference and must not outlive them.
  const FormatOpt rows = FormatOpt::py_sol({.layout = PrintLayout::Row});
  // Each renders polled (try_str, try_repr) or plain.
  const std::vector<std::pair<const char*, std::function<Result<std::string>(bool)>>> texts = {
      {"expression", [&](bool p) { return p ? try_str(model.objective) : str(model.objective); }},
      {"model listing", [&](bool p) { return p ? try_str(model) : str(model); }},
      {"model repr", [&](bool p) { return p ? try_repr(model) : repr(model); }},
      {"constraints",
       [&](bool p) { return p ? try_str(model.constraints) : str(model.constraints); }},
      {"solution repr", [&](bool p) { return p ? try_repr(solution) : repr(solution); }},
      {"solution table", [&](bool p) { return p ? try_str(solution) : str(solution); }},
      {"solution row table",
       [&](bool p) { return p ? try_str(solution, rows) : str(solution, rows); }},
      {"environment",
       [&](bool p) { return p ? try_str(*model.env().read()) : str(*model.env().read()); }},
  };
  for (const auto& [name, render] : texts) {
    SCOPED_TRACE(name);
    // Compare complete texts first: the stopping check that follows says nothing about the bytes
    // of an uninterrupted rendering. The plain string converts to a Result through the function's
    // return type, so both sides are read with value().
    EXPECT_EQ(render(true).value(), render(false).value());
    // The rendering is passed as a callable, so it can be started afresh for each stop. Only the
    // polled form is used, since that is the one under test for cancellation.
    core::testing::expect_stops_at_every_question([&] { return render(true); });
  }
}

}  // namespace
}  // namespace zelkmodel::io
