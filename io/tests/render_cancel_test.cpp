// Texts of large objects stopped by the cancellation check, wherever it stops them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/cancel.hpp"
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

// Counts its questions and answers stop from question `stop_at` on.
int num_asked = 0;
int stop_at = 0;
bool counting_check() noexcept { return ++num_asked >= stop_at; }

// A dense quadratic objective over 300 variables, 10 constraints as large, and 20,000 more
// variables of every type for the listing's sections.
core::Model large_model() {
  core::Model m = core::Model::create("large");
  const Vtype kinds[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
  core::Expression sum = core::ops::expr::mul(
      core::Expression::from_var(m.add_var("x", Vtype::Binary, {}).value()).value(), 1.5);
  for (int i = 0; i < 20300; ++i) {
    const core::VarRef v = m.add_var("x" + std::to_string(i), kinds[i % 4], {}).value();
    if (i < 300) EXPECT_TRUE(sum.add_assign(core::Expression::from_var(v).value()));
  }
  m.set_objective(core::ops::expr::pow(sum, 2).value());
  for (int k = 0; k < 10; ++k) {
    auto c = core::Constraint::create(core::ops::expr::mul(m.objective, k + 1.0),
                                      types::Comparator::Le, k);
    EXPECT_TRUE(m.constraints.add_constraint(std::move(c).value()));
  }
  return m;
}

// Each text once unstopped, byte for byte the plain rendering, counting its questions; then
// stopped at the first, a third, two thirds and the last: Interrupted right at that question.
TEST(RenderCancel, TextsStopAtEveryQuestionAndMatchTheUnpolledText) {
  const core::Model model = large_model();
  core::ArcEnv binaries;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(binaries.insert("b" + std::to_string(i), Vtype::Binary, {}));
  }
  const core::Solution solution = core::Solution::from_random(5000, 7, binaries).value();
  // Each renders polled (try_str, try_repr) or plain.
  const std::vector<std::pair<const char*, std::function<Result<std::string>(bool)>>> texts = {
      {"expression", [&](bool p) { return p ? try_str(model.objective) : str(model.objective); }},
      {"model listing", [&](bool p) { return p ? try_str(model) : str(model); }},
      {"model repr", [&](bool p) { return p ? try_repr(model) : repr(model); }},
      {"constraints",
       [&](bool p) { return p ? try_str(model.constraints) : str(model.constraints); }},
      {"solution repr", [&](bool p) { return p ? try_repr(solution) : repr(solution); }},
      {"environment",
       [&](bool p) { return p ? try_str(*model.env().read()) : str(*model.env().read()); }},
  };
  const core::CancelCheck previous = core::set_cancel_check(counting_check);
  for (const auto& [name, render] : texts) {
    SCOPED_TRACE(name);
    num_asked = 0;
    stop_at = 1 << 30;
    const Result<std::string> whole = render(true);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, *render(false));
    const int num_questions = num_asked;
    ASSERT_GT(num_questions, 2);
    for (const int at : {1, num_questions / 3, 2 * num_questions / 3, num_questions}) {
      SCOPED_TRACE(at);
      num_asked = 0;
      stop_at = at;
      const Result<std::string> stopped = render(true);
      ASSERT_FALSE(stopped.has_value());
      EXPECT_EQ(stopped.error().kind(), ErrorKind::Interrupted);
      EXPECT_EQ(num_asked, at);
    }
  }
  core::set_cancel_check(previous);
}

}  // namespace
}  // namespace zelkmodel::io
