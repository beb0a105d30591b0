// text_fixture.hpp: expressions written term by term for the text tests.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::io::testing {

struct Term {
  std::vector<core::VarId> ids;
  double bias;
};

/// An expression over `env` built straight from its terms, so that zero entries and the
/// order of higher-order entries stay exactly as written.
inline core::Expression build(const core::ArcEnv& env, std::initializer_list<Term> terms,
                              double offset = 0) {
  core::Linear linear;
  std::optional<core::Quadratic> quadratic;
  std::optional<core::HigherOrder> higher;
  for (const Term& t : terms) {
    if (t.ids.size() == 1) {
      linear.index_mut(t.ids[0]) += t.bias;
    } else if (t.ids.size() == 2) {
      if (!quadratic) quadratic.emplace();
      quadratic->index_mut(t.ids[0], t.ids[1]) += t.bias;
    } else {
      if (!higher) higher.emplace();
      higher->add(t.ids, t.bias);
    }
  }
  return core::Expression(env, offset, std::move(linear), std::move(quadratic), std::move(higher));
}

}  // namespace zelkmodel::io::testing
