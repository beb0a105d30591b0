// Truncations and byte flips of valid constraint collection and model blobs: each must give
// an error or an object whose invariants hold, never a crash or an unexpected fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::serializer {
namespace {

using core::ArcEnv;
using core::Constraint;
using core::ConstraintCollection;
using core::Expression;
using core::Model;
using core::VarId;
using core::Vtype;
using types::Comparator;

// x (binary, with its twin), s (spin), n (integer in [-3, 7]), r (real up to 2.5), and a
// removed variable between them; an objective and three constraints using every part.
Model sample() {
  Model m = Model::create("sample", types::Sense::Maximize);
  const auto add = [&](const char* name, Vtype vtype, std::optional<core::LazyBounds> b) {
    return m.add_var(name, vtype, b).value();
  };
  const core::VarRef x = add("x", Vtype::Binary, std::nullopt);
  const core::VarRef gone = add("gone", Vtype::Binary, std::nullopt);
  const VarId s = add("s", Vtype::Spin, std::nullopt).id();
  const VarId n =
      add("n", Vtype::Integer, core::LazyBounds{core::Bound::bounded(-3), core::Bound::bounded(7)})
          .id();
  const VarId r = add("r", Vtype::Real, core::LazyBounds{{}, core::Bound::bounded(2.5)}).id();
  const VarId twin = m.env().insert_inverted(x).value().id();
  m.env().remove(gone);

  Expression objective(m.env(), 0.75);
  objective.linear_part().add(twin, 2.0);
  objective.linear_part().add(n, -1.0);
  core::Quadratic q;
  q.add(x.id(), r, 1.5);
  q.add(s, s, 4.0);
  objective.quadratic_part() = std::move(q);
  core::HigherOrder ho;
  ho.add(std::vector<VarId>{n, s, r}, 3.0);
  objective.higher_order_part() = std::move(ho);
  m.set_objective(std::move(objective));

  const Comparator comparators[] = {Comparator::Le, Comparator::Eq, Comparator::Ge};
  const VarId ids[] = {x.id(), n, r};
  for (int k = 0; k < 3; ++k) {
    Expression lhs(m.env(), 0.5 * k);
    lhs.linear_part().add(ids[k], 1.0 + k);
    lhs.linear_part().add(s, -1.0);
    EXPECT_TRUE(m.constraints
                    .add_constraint(Constraint::create(std::move(lhs), comparators[k], 2.0 * k,
                                                       "k" + std::to_string(k))
                                        .value())
                    .has_value());
  }
  return m;
}

// Every stored id names a variable of `env`.
void check_held(const Expression& expr, const ArcEnv& env) {
  ASSERT_EQ(expr.env_id(), env.id());
  const core::ArcEnv::ReadGuard read = env.read();
  for (const core::OneVarTerm& t : expr.linear_part()) ASSERT_NE(read->find(t.idx), nullptr);
  if (const auto& q = expr.quadratic_part()) {
    for (const core::TwoVarTerm& row : q->adj()) {
      ASSERT_NE(read->find(row.idx), nullptr);
      for (const core::OneVarTerm& t : row.neighborhood) ASSERT_NE(read->find(t.idx), nullptr);
    }
  }
  if (const auto& ho = expr.higher_order_part()) {
    for (const core::HigherOrder::Entry e : ho->iter_contrib()) {
      ASSERT_FALSE(e.ids.empty());
      for (const VarId id : e.ids) ASSERT_NE(read->find(id), nullptr);
    }
  }
}

void check_collection(const ConstraintCollection& cc, const ArcEnv& env) {
  for (const auto& [key, c] : cc) {
    ASSERT_EQ(c.name, key);
    ASSERT_TRUE(Constraint::check_name(key).has_value());
    check_held(c.lhs, env);
  }
}

// Runs `read` on `blob`, accepting its errors of `kinds` and the internal faults callers
// rely on: a flipped version number and an undefined comparator code.
template <class Read>
void check_outcome(const Bytes& blob, std::initializer_list<ErrorKind> kinds, Read&& read) {
  try {
    std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
    if (!v) return;  // a damaged frame: the failure Python raises as OSError
    const std::optional<ZelkModelError> error = read(*v);
    if (!error) return;
    ASSERT_TRUE(std::ranges::find(kinds, error->kind()) != kinds.end()) << error->display();
  } catch (const error::InternalFault& fault) {
    const std::string what = fault.what();
    ASSERT_TRUE(what == "unkown version" || what.starts_with("undefined comparator '")) << what;
  }
}

TEST(ConstraintCollectionCorruption, TruncationsAndByteFlipsNeverCrash) {
  const Model m = sample();
  const auto read = [&](const Versioned& v) -> std::optional<ZelkModelError> {
    Result<ConstraintCollection> cc = decode<ConstraintCollection>(v, m.env());
    if (!cc) return cc.error();
    check_collection(*cc, m.env());
    // What decodes also encodes and decodes again.
    std::expected<Versioned, IoFailure> again =
        Versioned::from_bytes(*encode(*cc, false, std::nullopt)).decompress();
    EXPECT_TRUE(again.has_value() && decode<ConstraintCollection>(*again, m.env()).has_value());
    return std::nullopt;
  };
  for (const bool compress : {false, true}) {
    testing::mutate(*encode(m.constraints, compress, std::nullopt), [&](const Bytes& blob) {
      check_outcome(blob, {ErrorKind::Decoding, ErrorKind::ConstraintNameInvalid}, read);
    });
  }
}

TEST(ModelCorruption, TruncationsAndByteFlipsNeverCrash) {
  const auto read = [](const Versioned& v) -> std::optional<ZelkModelError> {
    Result<Model> m = decode<Model>(v);
    if (!m) return m.error();
    check_held(m->objective, m->env());
    check_collection(m->constraints, m->env());
    // What decodes also encodes and decodes again (kept small: the environment message
    // lists every skipped id).
    const std::span<const VarId> ids = m->env().read()->ids();
    if (ids.empty() || ids.back() < 100000) {
      std::expected<Versioned, IoFailure> again =
          Versioned::from_bytes(*encode(*m, false, std::nullopt)).decompress();
      EXPECT_TRUE(again.has_value() && decode<Model>(*again).has_value());
    }
    return std::nullopt;
  };
  for (const bool compress : {false, true}) {
    testing::mutate(*encode(sample(), compress, std::nullopt), [&](const Bytes& blob) {
      check_outcome(
          blob, {ErrorKind::Decoding, ErrorKind::ConstraintNameInvalid, ErrorKind::InvalidBounds},
          read);
    });
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
