// Helpers of the translator tests: readable views of expressions and variables.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::testing {

using Terms = std::map<std::string, double>;

/// Terms by the names of their variables joined with "*" in walk order ("" for the offset).
inline std::map<std::string, double> terms(const core::Expression& e) {
  std::map<std::string, double> out;
  const core::ArcEnv::ReadGuard env(e.env());
  for (const core::ExprTerm& t : e.items()) {
    std::string key;
    for (const core::VarId id : t.ids()) {
      if (!key.empty()) key += '*';
      key += (*env)[id].name.str();
    }
    out[key] += t.bias();
  }
  return out;
}

/// Names, types and bounds of an environment's variables in id order.
struct VarInfo {
  std::string name;
  core::Vtype vtype;
  core::Bounds bounds;
  friend bool operator==(const VarInfo&, const VarInfo&) = default;
  friend std::ostream& operator<<(std::ostream& os, const VarInfo& v) {
    return os << v.name << ":" << types::text(v.vtype) << v.bounds.debug();
  }
};

inline std::vector<VarInfo> variables(const core::ArcEnv& env) {
  std::vector<VarInfo> out;
  const core::ArcEnv::ReadGuard guard(env);
  for (const core::Variable& v : guard->records()) out.push_back({v.name.str(), v.vtype, v.bounds});
  return out;
}

inline core::Bounds bounds(double lower, double upper) {
  return {core::Bound::bounded(lower), core::Bound::bounded(upper)};
}
inline core::Bounds lower_only(double lower) {
  return {core::Bound::bounded(lower), core::Bound::unbounded()};
}
inline core::Bounds upper_only(double upper) {
  return {core::Bound::unbounded(), core::Bound::bounded(upper)};
}
inline core::Bounds free_bounds() { return {core::Bound::unbounded(), core::Bound::unbounded()}; }

/// The expression over `env` with the given terms, keyed as `terms` writes them ("x", "x*y",
/// "x*y*z"; "" for the offset). Unknown names are a test failure.
inline core::Expression expr(const core::ArcEnv& env, const Terms& t) {
  core::Expression e(env);
  const core::ArcEnv::ReadGuard guard(env);
  for (const auto& [key, c] : t) {
    if (key.empty()) {
      e.set_offset(c);
      continue;
    }
    std::vector<core::VarId> ids;
    for (std::size_t start = 0; start <= key.size();) {
      const std::size_t end = std::min(key.find('*', start), key.size());
      const std::optional<core::VarId> id = guard->find_id(key.substr(start, end - start));
      EXPECT_TRUE(id.has_value()) << key;
      ids.push_back(id.value_or(0));
      start = end + 1;
    }
    if (ids.size() == 1) {
      e.linear_part().add(ids[0], c);
    } else if (ids.size() == 2) {
      if (!e.quadratic_part()) e.quadratic_part().emplace();
      e.quadratic_part()->add(ids[0], ids[1], c);
    } else {
      if (!e.higher_order_part()) e.higher_order_part().emplace();
      e.higher_order_part()->add(ids, c);
    }
  }
  return e;
}

/// A constraint for tests; the name is checked by the core.
inline core::Constraint constraint(const core::ArcEnv& env, const Terms& lhs, types::Comparator cmp,
                                   double rhs, const std::string& name) {
  Result<core::Constraint> c = core::Constraint::create(expr(env, lhs), cmp, rhs, name);
  EXPECT_TRUE(c.has_value()) << name;
  return std::move(c).value();
}

/// Adds `c` to `m` under its name.
inline void add(core::Model& m, core::Constraint c) {
  const std::string name = c.name;
  EXPECT_TRUE(m.constraints.add_constraint(std::move(c), name).has_value()) << name;
}

/// Adds a variable to `m`.
inline core::VarRef var(core::Model& m, std::string_view name, core::Vtype vtype,
                        std::optional<core::LazyBounds> b = std::nullopt) {
  Result<core::VarRef> v = m.add_var(name, vtype, b);
  EXPECT_TRUE(v.has_value()) << name;
  return std::move(v).value();
}

/// `m` with each constraint that has a constant on its left side made again by the core,
/// which moves the constant to the right side: the model a text without constants on the
/// left holds.
inline core::Model constants_moved_right(const core::Model& m) {
  core::Model out = core::Model::with_env(m.name, m.sense, m.env());
  out.objective = m.objective;
  for (const auto& [key, c] : m.constraints) {
    if (c.lhs.offset() == 0.0) {  // -0.0 too: no constant, and the right side stays
      add(out, c);
      continue;
    }
    Result<core::Constraint> made = core::Constraint::create(c.lhs, c.comparator, c.rhs, c.name);
    EXPECT_TRUE(made.has_value()) << key;
    add(out, std::move(made).value());
  }
  return out;
}

/// "key=coefficient" pairs of `terms`, blank-separated; the offset's key is "#".
inline std::string terms_text(const core::Expression& e) {
  std::string out;
  for (const auto& [key, value] : terms(e)) {
    if (!out.empty()) out += ' ';
    out += key.empty() ? "#" : key;
    out += '=';
    out += types::number_text(value);
  }
  return out;
}

/// A one-line summary "name Sense | variables | objective | constraints", an empty part
/// shown as "-"; variables as "name:Type[lower,upper]", constraints as "key: terms comparator
/// rhs" joined by " ; ".
inline std::string describe(const core::Model& m) {
  const auto part = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  std::string vars;
  for (const VarInfo& v : variables(m.env())) {
    if (!vars.empty()) vars += ' ';
    vars += v.name + ":" + std::string(types::text(v.vtype)) + "[" + v.bounds.lower.text() + "," +
            v.bounds.upper.text() + "]";
  }
  std::string constraints;
  for (const auto& [key, c] : m.constraints) {
    if (!constraints.empty()) constraints += " ; ";
    constraints += key + ": " + terms_text(c.lhs) + " " + std::string(types::text(c.comparator)) +
                   " " + types::number_text(c.rhs);
  }
  return m.name + " " + std::string(types::text(m.sense)) + " | " + part(vars) + " | " +
         part(terms_text(m.objective)) + " | " + part(constraints);
}

/// The bytes of the file at `path`.
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The text of a fixture file beside the tests.
inline std::string fixture(std::string_view name) {
  return file_text(std::string(ZM_TRANSLATE_FIXTURES) + "/" + std::string(name));
}

/// Lines written "a / b / c" as a text with line breaks, so cases fit on one line.
inline std::string lines(std::string_view slashed) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = slashed.find(" / "); at != std::string_view::npos;
       at = slashed.find(" / ", start)) {
    out.append(slashed.substr(start, at - start));
    out += '\n';
    start = at + 3;
  }
  out.append(slashed.substr(start));
  return out;
}

/// A text written "line / line" and what reading it gives: `describe` of the model, or
/// "error: " and the error's display.
struct ReadCase {
  const char* text;
  const char* result;
};

/// Reads each case's text with `Translator::translate` and expects the case's result.
template <class Translator>
void check_reads(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<core::Model> m = Translator::translate(lines(c.text));
    EXPECT_EQ(m ? describe(*m) : "error: " + m.error().display(), c.result);
  }
}

}  // namespace zelkmodel::translate::testing
