// samples.hpp: small objects of every encoded kind, and their payloads in every version a
// reader takes. The prefix tests read them, and so do the fuzz seeds and the decode harness.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "versions/v0/constraint.hpp"
#include "versions/v0/environment.hpp"
#include "versions/v0/expression.hpp"
#include "versions/v0/model.hpp"
#include "versions/v0/solution.hpp"
#include "versions/v0/timing.hpp"
#include "versions/v1/environment.hpp"
#include "versions/v1/expression.hpp"
#include "versions/v1/solution.hpp"
#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/serializer/versionize.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::samples {

/// The core type a payload encodes.
enum class Kind : std::uint8_t { Environment, Expression, Collection, Model, Solution, Timing };

/// A payload message with the version of the envelope it travels in.
struct Payload {
  std::string name;  // "environment-v0", ...: also the seed file name
  Kind kind;
  Version version;
  Bytes bytes;
};

/// x binary with its twin ~x, s spin, n integer in [-3, 7], r real up to 2.5, and the id
/// of a removed variable between them.
inline core::ArcEnv environment() {
  core::ArcEnv env;
  const auto add = [&](const char* name, core::Vtype vtype, std::optional<core::LazyBounds> b) {
    return env.insert(name, vtype, b).value();
  };
  const core::VarRef x = add("x", core::Vtype::Binary, std::nullopt);
  add("s", core::Vtype::Spin, std::nullopt);
  env.remove(add("gone", core::Vtype::Binary, std::nullopt));
  add("n", core::Vtype::Integer,
      core::LazyBounds{core::Bound::bounded(-3), core::Bound::bounded(7)});
  add("r", core::Vtype::Real, core::LazyBounds{core::Bound(), core::Bound::bounded(2.5)});
  (void)env.insert_inverted(x).value();
  return env;
}

/// -0.5 + 2 x + 4 ~x - s n + 3 x x + 0.25 n s r over `environment()`.
inline core::Expression expression(const core::ArcEnv& env) {
  const auto id = [&](const char* name) { return env.read()->find_id(name).value(); };
  core::Expression e(env, -0.5);
  e.linear_part().add(id("x"), 2.0);
  e.linear_part().add(id("~x"), 4.0);
  core::Quadratic q;
  q.add(id("s"), id("n"), -1.0);
  q.add(id("x"), id("x"), 3.0);
  e.quadratic_part() = std::move(q);
  core::HigherOrder ho;
  ho.add(std::vector<core::VarId>{id("n"), id("s"), id("r")}, 0.25);
  e.higher_order_part() = std::move(ho);
  return e;
}

/// One constraint of each comparator over `environment()`.
inline core::ConstraintCollection constraints(const core::ArcEnv& env) {
  const auto id = [&](const char* name) { return env.read()->find_id(name).value(); };
  core::ConstraintCollection cc;
  const types::Comparator comparators[] = {types::Comparator::Le, types::Comparator::Eq,
                                           types::Comparator::Ge};
  const char* const names[] = {"low", "balance", "high"};
  for (int k = 0; k < 3; ++k) {
    core::Expression lhs(env, 1.0);
    lhs.linear_part().add(id(k == 0 ? "x" : "n"), 1.0 + k);
    lhs.linear_part().add(id("r"), -1.0);
    (void)cc.add_constraint(
        core::Constraint::create(std::move(lhs), comparators[k], 2.0 * k, names[k]).value());
  }
  return cc;
}

inline core::Model model(const core::ArcEnv& env) {
  core::Model m = core::Model::with_env("sample", types::Sense::Maximize, env);
  m.set_objective(expression(env));
  m.constraints = constraints(env);
  return m;
}

inline core::Timing timing() {
  core::Timing t;
  t.start = core::TimePoint(std::chrono::seconds(1'700'000'000));
  t.end = core::TimePoint(std::chrono::milliseconds(1'700'000'001'250));
  t.qpu = 0.125;
  return t;
}

/// Three rows over a column of each kind, with energies, objective values, results of two
/// constraints and of the variable bounds, and a timing.
inline core::Solution solution() {
  core::Solution s = core::Solution::with_sense(types::Sense::Maximize);
  const double x[] = {1, 0, 1}, sp[] = {-1, 1, 1}, n[] = {3, -2, 7};
  (void)s.add_binary("x", x);
  (void)s.add_spin("s", sp);
  (void)s.add_integer("n", n);
  s.add_real("r", {0.5, 1.5, -2.25}).value();
  s.set_counts({2, 1, 4}).value();
  s.set_raw_energies(std::vector<double>{1.0, -0.5, 3.0});
  s.set_obj_values(std::vector<double>{1.5, -0.5, 2.0});
  s.set_constraint_results("c0", std::vector<bool>{true, false, true}).value();
  s.set_constraint_results("balance", std::vector<bool>{true, true, false}).value();
  for (const char* name : {"x", "s", "n", "r"}) {
    s.set_bound_results(name, std::vector<bool>{true, true, true}).value();
  }
  s.set_feasible(std::vector<bool>{true, false, false}).value();
  s.set_timing(timing());
  return s;
}

/// `solution()` as the version-0 message, which nothing writes but old blobs hold: rows of
/// values per type, results as rows of flags, and constraint results named by position.
inline v0::SerSolution solution_v0() {
  v0::SerSolution m;
  m.num_samples = 3;
  m.sample_len = 4;
  m.variable_names = {"x", "s", "n", "r"};
  m.sample_types = {0, 1, 2, 3};
  m.bins = {1, 0, 1};
  m.spins = {-1, 1, 1};
  m.ints = {3, -2, 7};
  m.reals = {0.5, 1.5, -2.25};
  m.counts = {2, 1, 4};
  m.obj_values = {1.5, -0.5, 2.0};
  m.has_obj_value = {true, true, true};
  m.raw_energies = {1.0, -0.5, 3.0};
  m.has_raw_energy = {true, true, true};
  m.best_sample_idx = 2;
  m.timing = v0::SerTiming::create(timing()).value().encode_to_bytes();
  const std::vector<bool> rows[] = {{true, true}, {false, true}, {true, false}};
  for (const std::vector<bool>& row : rows) {
    m.constraints.push_back(v0::OptBoolVec{v0::BoolVec{row}});
    m.variable_bounds.push_back(v0::OptBoolVec{v0::BoolVec{{true, true, true, true}}});
  }
  return m;
}

/// Fields that no message has: a varint (field 100), a record (101) and a group (102)
/// holding a varint, a record and an empty group (103).
inline Bytes unknown_fields() {
  return {0xA0, 0x06, 0x05, 0xAA, 0x06, 0x03, 'a',  'b',  'c',  0xB3, 0x06,
          0x08, 0x01, 0x12, 0x01, 'z',  0xBB, 0x06, 0xBC, 0x06, 0xB4, 0x06};
}

/// `bytes` followed by `unknown_fields()`.
inline Bytes with_unknown_fields(Bytes bytes) {
  const Bytes u = unknown_fields();
  bytes.insert(bytes.end(), u.begin(), u.end());
  return bytes;
}

/// `model(env)` with `unknown_fields()` at every depth: in the model message, its objective,
/// its constraint collection, one left-hand side and its environment. It reads as the model.
inline Bytes model_with_unknown_fields(const core::ArcEnv& env) {
  const core::ConstraintCollection source = constraints(env);
  const v0::SerConstraintCollection cc = v0::SerConstraintCollection::create(source).value();
  const Bytes u = unknown_fields();
  const Bytes collection = encode_message([&](auto& sink) {
    for (std::size_t k = 0; k < cc.lhsides.size(); ++k) {
      const Bytes lhs = cc.lhsides[k].encode_to_bytes();
      sink.bytes_field(1, k == 1 ? with_unknown_fields(lhs) : lhs);
    }
    sink.raw_bytes(ByteView(u));
    sink.packed_doubles(2, cc.rhsides);
    sink.packed_varints(3, cc.comparators);
    sink.repeated_strings(4, cc.names);
  });
  const core::Model m = model(env);
  const Bytes objective = v0::SerExpression::create(m.objective).value().encode_to_bytes();
  const Bytes environment = v0::SerEnvironment::create(*env.read()).encode_to_bytes();
  return encode_message([&](auto& sink) {
    sink.raw_bytes(ByteView(u));
    sink.bytes_field(1, with_unknown_fields(objective));
    sink.bytes_field(2, collection);
    sink.bytes_field(3, with_unknown_fields(environment));
    sink.string_field(4, m.name);
    sink.raw_bytes(ByteView(u));
    sink.string_field(5, "Maximize");
  });
}

/// `solution_v0()` with `unknown_fields()` in its rows of results (in both nested messages)
/// and its timing. It reads as the solution.
inline Bytes solution_v0_with_unknown_fields() {
  v0::SerSolution m = solution_v0();
  const std::vector<v0::OptBoolVec> rows = std::move(m.constraints);
  m.constraints.clear();
  m.timing = with_unknown_fields(*m.timing);
  const Bytes u = unknown_fields();
  return encode_message([&](auto& sink) {
    m.write_fields(sink);
    for (const v0::OptBoolVec& row : rows) {
      sink.nested(16, [&](auto& opt) {
        opt.raw_bytes(ByteView(u));
        opt.nested(1, [&](auto& vec) {
          vec.packed_varints(1, row.vector->values);
          vec.raw_bytes(ByteView(u));
        });
      });
    }
  });
}

/// A payload of each message in each version it has, over `env` (made by `environment()`).
inline std::vector<Payload> payloads(const core::ArcEnv& env) {
  const auto guard = env.read();
  const core::Environment& records = *guard;
  std::vector<Payload> out;
  const auto add = [&](std::string name, Kind kind, Version version, Bytes bytes) {
    out.push_back(Payload{std::move(name), kind, version, std::move(bytes)});
  };
  add("environment-v0", Kind::Environment, Version::V0,
      v0::SerEnvironment::create(records).encode_to_bytes());
  add("environment-v1", Kind::Environment, Version::V1,
      v1::SerEnvironment::create(records).encode_to_bytes());
  add("expression-v0", Kind::Expression, Version::V0,
      v0::SerExpression::create(expression(env)).value().encode_to_bytes());
  add("expression-v1", Kind::Expression, Version::V1,
      v1::SerExpression::create(expression(env)).encode_to_bytes());
  add("constraints-v0", Kind::Collection, Version::V0,
      v0::SerConstraintCollection::create(constraints(env)).value().encode_to_bytes());
  add("model-v0", Kind::Model, Version::V0,
      v0::SerModel::create(model(env)).value().encode_to_bytes());
  add("solution-v0", Kind::Solution, Version::V0, solution_v0().encode_to_bytes());
  add("solution-v1", Kind::Solution, Version::V1,
      v1::SerSolution::create(solution()).value().encode_to_bytes());
  add("model-v0-unknown-fields", Kind::Model, Version::V0, model_with_unknown_fields(env));
  add("solution-v0-unknown-fields", Kind::Solution, Version::V0, solution_v0_with_unknown_fields());
  add("timing-v0", Kind::Timing, Version::V0,
      v0::SerTiming::create(timing()).value().encode_to_bytes());
  return out;
}

}  // namespace zelkmodel::serializer::samples
