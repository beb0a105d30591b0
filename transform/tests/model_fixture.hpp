// model_fixture.hpp: a small model and a solution of it for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::transform::testing {

/// min x + 2y over binary x, y, without constraints.
inline core::Model small_model() {
  core::Model model = core::Model::create("m", types::Sense::Minimize);
  const core::VarRef x = model.add_var("x", types::Vtype::Binary, std::nullopt).value();
  const core::VarRef y = model.add_var("y", types::Vtype::Binary, std::nullopt).value();
  core::Expression objective = core::Expression::from_var(x).value();
  EXPECT_TRUE(objective.add_assign(y).has_value());
  EXPECT_TRUE(objective.add_assign(y).has_value());
  model.set_objective(std::move(objective));
  return model;
}

/// Rows (x, y, and any `extra` binary columns set to 1) with the given counts.
inline core::Solution solution_of(const std::vector<double>& x, const std::vector<double>& y,
                                  const std::vector<std::string>& extra = {}) {
  core::Solution s = core::Solution::with_sense(types::Sense::Minimize);
  EXPECT_TRUE(s.add_binary("x", x).has_value());
  EXPECT_TRUE(s.add_binary("y", y).has_value());
  for (const std::string& name : extra) {
    EXPECT_TRUE(s.add_binary(name, std::vector<double>(x.size(), 1.0)).has_value());
  }
  s.set_counts(std::vector<std::uint64_t>(x.size(), 1)).value();
  return s;
}

}  // namespace zelkmodel::transform::testing
