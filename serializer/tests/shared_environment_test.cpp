// Saving what still uses a variable that another model over the same environment
// substituted away: refused, since no reader could rebuild it; its neighbour whose variables
// all exist saves and reads back.
#include "shared_environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::serializer {
namespace {

using testing::refusal;
using testing::XUseCase;

// `open_blob`, then `decode<T>` with `context`: the road the Python layer takes.
template <class T, class... Context>
Result<T> read_back(const Result<Bytes>& blob, Context&&... context) {
  if (!blob) return std::unexpected(blob.error());
  std::expected<Versioned, IoFailure> v = open_blob<T>(*blob);
  if (!v) return fail(ErrorKind::Decoding, v.error().message);
  return decode<T>(*v, std::forward<Context>(context)...);
}

std::string label(const XUseCase& c, bool compress) {
  return std::string(c.label) + (compress ? ", compressed" : ", plain");
}

TEST(SharedEnvironment, SavingRefusesAVariableTheEnvironmentNoLongerHolds) {
  for (const XUseCase& c : testing::x_use_cases()) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(label(c, compress));
      const core::Model m = testing::model_using_x(c.use, /*removed=*/true);
      const Result<Bytes> model = encode(m, compress, std::nullopt);
      ASSERT_FALSE(model.has_value());
      EXPECT_EQ(model.error().kind(), ErrorKind::VariableNotExisting);
      EXPECT_EQ(model.error().display(), refusal(c.place, c.id));
      const Result<Bytes> expr = encode(testing::x_user(m, c.use), compress, std::nullopt);
      ASSERT_FALSE(expr.has_value());
      EXPECT_EQ(expr.error().display(), refusal("the expression", c.id));
      // The constraints alone are refused exactly when one of them uses x.
      const Result<Bytes> constraints = encode(m.constraints, compress, std::nullopt);
      if (c.place == "the objective") {
        const Result<core::ConstraintCollection> back =
            read_back<core::ConstraintCollection>(constraints, m.env());
        ASSERT_TRUE(back.has_value()) << back.error().display();
        EXPECT_TRUE(back->equal_contents(m.constraints));
      } else {
        ASSERT_FALSE(constraints.has_value());
        EXPECT_EQ(constraints.error().display(), refusal(c.place, c.id));
      }
    }
  }
}

TEST(SharedEnvironment, ANeighbourWhoseVariablesAllExistReadsBack) {
  for (const XUseCase& c : testing::x_use_cases()) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(label(c, compress));
      const core::Model m = testing::model_using_x(c.use, /*removed=*/false);
      const Result<core::Model> model = read_back<core::Model>(encode(m, compress, std::nullopt));
      ASSERT_TRUE(model.has_value()) << model.error().display();
      EXPECT_TRUE(model->equal_contents(m));
      const core::Expression& user = testing::x_user(m, c.use);
      const Result<core::Expression> expr =
          read_back<core::Expression>(encode(user, compress, std::nullopt), m.env());
      ASSERT_TRUE(expr.has_value()) << expr.error().display();
      EXPECT_TRUE(expr->equal_contents(user));
      const Result<core::ConstraintCollection> constraints = read_back<core::ConstraintCollection>(
          encode(m.constraints, compress, std::nullopt), m.env());
      ASSERT_TRUE(constraints.has_value()) << constraints.error().display();
      EXPECT_TRUE(constraints->equal_contents(m.constraints));
    }
  }
}

// A constraint name that came from a blob may hold anything the constraint rule lets in: the
// refusal quotes it escaped, so printing it drives no terminal.
TEST(SharedEnvironment, TheRefusalQuotesTheConstraintNameEscaped) {
  core::Model m = core::Model::create("user");
  const core::VarRef x = m.add_var("x", core::Vtype::Binary, std::nullopt).value();
  core::Expression lhs(m.env());
  lhs.linear_part().add(x.id(), 1.0);
  ASSERT_TRUE(m.constraints
                  .add_constraint(core::Constraint::create(std::move(lhs), types::Comparator::Le,
                                                           1.0, "c\x1b[2J")
                                      .value())
                  .has_value());
  core::Model other = core::Model::with_env("other", types::Sense::Minimize, m.env());
  ASSERT_TRUE(other.substitute(x, core::Expression(m.env(), 0.0)).has_value());
  const Result<Bytes> model = encode(m, false, std::nullopt);
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(model.error().display(), refusal("constraint 'c\\u{1b}[2J'", x.id()));
}

}  // namespace
}  // namespace zelkmodel::serializer
