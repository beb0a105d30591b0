// The MPS writer: a collecting walk over the environment, the objective and the
// constraints, then the text in one buffer.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/bound_rules.hpp"
#include "model/file_write.hpp"
#include "model/interning.hpp"
#include "model/name_rules.hpp"
#include "model/number_format.hpp"
#include "model/refusal.hpp"
#include "model/right_side.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/translate/mps_reader.hpp"
#include "zelkmodel/translate/mps_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

using core::ArcEnv;
using core::Expression;
using core::VarId;
using core::Vtype;
using internal::NameKind;
using internal::refuse;
using internal::Whole;

using internal::kEpsilon;
constexpr std::string_view kObjectiveRow = "OBJ";
constexpr std::string_view kIntOrg = "    MARK0000  'MARKER'                 'INTORG'\n";
constexpr std::string_view kIntEnd = "    MARK0000  'MARKER'                 'INTEND'\n";

void append_value(std::string& out, double value) {
  internal::append_shortest(out, value);
  if (std::isfinite(value) && value == std::trunc(value)) out += ".0";
}

// A coefficient of a column: the variable, the row (an index into Collected::rows, 0 being
// the objective row) and the value.
struct ColumnEntry {
  VarId var;
  std::uint32_t row;
  double value;
};

struct QuadraticEntry {
  VarId first;
  VarId second;
  double value;
};

// What the collecting walk gathers.
struct Collected {
  explicit Collected(std::size_t num_rows) {
    rows.reserve(num_rows + 1);
    rows.add(kObjectiveRow);
  }
  // The row names; the column lines visit them in no order. 0 is the objective row, renamed
  // when a constraint takes its name.
  internal::NameList rows;
  std::string objective_row{kObjectiveRow};
  std::vector<ColumnEntry> entries;  // in the order met
  std::vector<bool> has_column;      // by variable id: met in a term
  std::vector<bool> integer;         // by variable id: Integer when met
  std::vector<QuadraticEntry> quadobj;
  std::map<std::string, std::vector<QuadraticEntry>> qcmatrix;  // ordered by row name
  // The writing's cancellation countdown: a unit is a term, an entry or a variable.
  core::CancelPoll poll;
};

Status check_environment(const core::Environment& env) {
  for (const core::Variable& v : env.records()) {
    if (v.vtype == Vtype::Spin || v.vtype == Vtype::InvertedBinary) {
      return refuse("MPS files cannot contain variables of type {}", {Whole{types::text(v.vtype)}});
    }
  }
  // Every variable gets a column. A decoded environment takes names as they stand, and a
  // name that splits into fields would read back as another model.
  for (const core::Variable& v : env.records()) {
    const std::string_view name = v.name.view();
    if (const auto fault = internal::mps_name_fault(NameKind::Variable, name)) {
      return std::unexpected(internal::name_error("MPS", NameKind::Variable, name, *fault));
    }
  }
  return {};
}

// Gives `var` a column.
Status touch(Collected& c, const core::Environment& env, VarId var) {
  Result<const core::Variable*> v = env.get(var);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!c.has_column[var]) {
    c.has_column[var] = true;
    c.integer[var] = (*v)->vtype == Vtype::Integer;
  }
  return {};
}

// The terms of `expr` under the row `row` (0: the objective): one variable to its column,
// two to a quadratic entry (both variables get a column, filled later when it stays
// empty), more fail with `higher_order`.
Status collect(Collected& c, const core::Environment& env, const Expression& expr,
               std::uint32_t row, std::vector<QuadraticEntry>& quadratic,
               std::string_view higher_order) {
  for (const core::ExprTerm& term : expr.items()) {
    if (c.poll.cancelled()) return core::interrupted();
    const std::span<const VarId> ids = term.ids();
    if (ids.size() > 2) return refuse(higher_order);
    if (ids.empty()) continue;
    if (Status ok = touch(c, env, ids[0]); !ok) return ok;
    if (ids.size() == 1) {
      c.entries.push_back({ids[0], row, term.bias()});
      continue;
    }
    if (Status ok = touch(c, env, ids[1]); !ok) return ok;
    // A square of the objective is written doubled and halved when read.
    if (row == 0 && ids[0] == ids[1] && std::isfinite(term.bias()) &&
        !std::isfinite(2.0 * term.bias())) {
      std::string number;
      internal::append_shortest(number, term.bias());
      return refuse(
          "MPS files cannot contain the objective coefficient {} of {}^2: doubled in "
          "QUADOBJ it overflows",
          {Whole{number}, env[ids[0]].name.view()});
    }
    quadratic.push_back({ids[0], ids[1], term.bias()});
  }
  return {};
}

// A constraint is named like the objective row: the objective row takes the first of
// OBJ_1, OBJ_2, ... that no constraint is named.
void rename_objective_row(Collected& c) {
  std::unordered_set<std::string_view, core::internal::NameHash, core::internal::NameEq> taken;
  for (std::size_t r = 1; r < c.rows.size(); ++r) taken.insert(c.rows[r]);
  for (std::uint64_t k = 1;; ++k) {
    std::string name(kObjectiveRow);
    name += '_';
    types::append_integer(name, k);
    if (!taken.contains(name)) {
      c.objective_row = std::move(name);
      break;
    }
  }
  internal::NameList rows;
  rows.reserve(c.rows.size());
  rows.add(c.objective_row);
  for (std::size_t r = 1; r < c.rows.size(); ++r) rows.add(c.rows[r]);
  c.rows = std::move(rows);
}

// The row of `constraint`, named `name`: its terms, its quadratic block (gathered in
// `quadratic`, scratch kept between rows) and the check of its constant.
Status collect_row(Collected& c, const core::Environment& env, const core::Constraint& constraint,
                   std::string_view name, std::vector<QuadraticEntry>& quadratic) {
  if (const auto fault = internal::mps_name_fault(NameKind::Constraint, name)) {
    return std::unexpected(internal::name_error("MPS", NameKind::Constraint, name, *fault));
  }
  if (name == kObjectiveRow) c.objective_row.clear();
  c.rows.add(name);
  quadratic.clear();
  if (Status ok = collect(c, env, constraint.lhs, static_cast<std::uint32_t>(c.rows.size() - 1),
                          quadratic, "MPS files cannot contain higher-order constraint terms");
      !ok) {
    return ok;
  }
  // The constant goes to the RHS section, where only a finite one keeps its meaning.
  if (!std::isfinite(constraint.lhs.offset())) {
    std::string number;
    internal::append_shortest(number, constraint.lhs.offset());
    return refuse("MPS files cannot contain the constant {}", {Whole{number}});
  }
  if (!quadratic.empty()) {
    std::vector<QuadraticEntry>& block = c.qcmatrix[std::string(name)];
    block.insert(block.end(), quadratic.begin(), quadratic.end());
  }
  return {};
}

Result<Collected> collect_model(const core::Model& model, const core::Environment& env) {
  if (Status ok = check_environment(env); !ok) return std::unexpected(std::move(ok.error()));
  Collected c(model.constraints.size());
  c.has_column.resize(env.next_id());
  c.integer.resize(env.next_id());
  if (Status ok = collect(c, env, model.objective, 0, c.quadobj,
                          "MPS files cannot contain higher-order objective terms");
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::size_t k = 0;
  std::vector<QuadraticEntry> quadratic;
  std::string made;
  for (const auto& [key, constraint] : model.constraints) {
    std::string_view name = constraint.name;
    if (name.empty()) {
      // Not `made = "C"`: GCC 12 at -O3 takes that assignment for an overlapping copy.
      made.assign(1, 'C');
      types::append_integer(made, std::uint64_t{k});
      name = made;
    }
    if (Status ok = collect_row(c, env, constraint, name, quadratic); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    ++k;
  }
  if (c.objective_row.empty()) rename_objective_row(c);
  return c;
}

char row_type(types::Comparator cmp) {
  switch (cmp) {
    case types::Comparator::Eq:
      return 'E';
    case types::Comparator::Le:
      return 'L';
    case types::Comparator::Ge:
      return 'G';
  }
  return 'E';
}

void append_entry(std::string& out, std::string_view a, std::string_view b, double value) {
  out += "    ";
  out += a;
  out += "  ";
  out += b;
  out += "  ";
  append_value(out, value);
  out += '\n';
}

// The column lines: columns in byte order of their names, each with its entries in the
// order met (grouped by a stable counting sort over the variables).
Status append_columns(std::string& out, Collected& c, const core::Environment& env) {
  const auto name_of = [&](VarId id) { return env[id].name.view(); };
  std::vector<VarId> columns;
  std::vector<std::uint32_t> start(c.has_column.size() + 1, 0);
  for (const ColumnEntry& e : c.entries) ++start[e.var + 1];
  for (VarId id = 0; id < c.has_column.size(); ++id) {
    if (c.has_column[id]) columns.push_back(id);
    start[id + 1] += start[id];
  }
  std::vector<ColumnEntry> by_column(c.entries.size());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (const ColumnEntry& e : c.entries) by_column[next[e.var]++] = e;
  }
  bool in_integers = false;
  for (const std::uint32_t k :
       internal::byte_order(columns.size(), [&](std::uint32_t k) { return name_of(columns[k]); })) {
    const VarId id = columns[k];
    if (c.poll.cancelled(1 + start[id + 1] - start[id])) return core::interrupted();
    if (c.integer[id] != in_integers) out += c.integer[id] ? kIntOrg : kIntEnd;
    in_integers = c.integer[id];
    const std::string_view name = name_of(id);
    // Only in quadratic terms: an explicit zero keeps the column known to readers.
    if (start[id] == start[id + 1]) append_entry(out, name, c.objective_row, 0.0);
    for (std::uint32_t at = start[id]; at < start[id + 1]; ++at) {
      append_entry(out, name, c.rows[by_column[at].row], by_column[at].value);
    }
  }
  if (in_integers) out += kIntEnd;
  return {};
}

// `set` is the BOUNDS set's name after a blank, padded to its field.
void append_bound(std::string& out, std::string_view type, std::string_view set,
                  std::string_view name, const double* value) {
  out += ' ';
  out += type;
  out += set;
  out += name;
  if (value != nullptr) {
    out += "  ";
    append_value(out, *value);
  }
  out += '\n';
}

void append_bounds_of(std::string& out, std::string_view set, const core::Variable& v) {
  const core::Bound lo = v.bounds.lower;
  const core::Bound up = v.bounds.upper;
  const double l = lo.value();
  const double u = up.value();
  const std::string_view name = v.name.view();
  if (v.vtype == Vtype::Binary) return append_bound(out, "BV", set, name, nullptr);
  const bool integer = v.vtype == Vtype::Integer;
  if (!lo.is_bounded() && !up.is_bounded()) return append_bound(out, "FR", set, name, nullptr);
  if (!lo.is_bounded()) {
    append_bound(out, "MI", set, name, nullptr);
    return append_bound(out, integer ? "UI" : "UP", set, name, &u);
  }
  if (integer) {
    if (up.is_bounded() && std::abs(u - l) < kEpsilon) {
      return append_bound(out, "FX", set, name, &l);
    }
    append_bound(out, "LI", set, name, &l);
    if (up.is_bounded()) append_bound(out, "UI", set, name, &u);
    return;
  }
  // A negative upper bound alone would free the lower bound when read.
  if (l != 0.0 || (up.is_bounded() && u < 0.0)) append_bound(out, "LO", set, name, &l);
  if (up.is_bounded()) append_bound(out, "UP", set, name, &u);
}

// The bounds of `vars`, which all exist.
Status append_bounds(std::string& out, std::span<const VarId> vars, const core::Environment& env,
                     std::string_view set, core::CancelPoll& poll) {
  for (const VarId id : vars) {
    if (poll.cancelled()) return core::interrupted();
    append_bounds_of(out, set, env[id]);
  }
  return {};
}

Status append_quadratic(std::string& out, Collected& c, const core::Environment& env) {
  const auto name_of = [&](VarId id) { return env[id].name.view(); };
  if (!c.quadobj.empty()) {
    out += "QUADOBJ\n";
    for (const QuadraticEntry& q : c.quadobj) {
      if (c.poll.cancelled()) return core::interrupted();
      append_entry(out, name_of(q.first), name_of(q.second),
                   q.first == q.second ? 2.0 * q.value : q.value);
    }
  }
  for (const auto& [row, block] : c.qcmatrix) {
    out += "QCMATRIX   ";
    out += row;
    out += '\n';
    for (const QuadraticEntry& q : block) {
      if (c.poll.cancelled()) return core::interrupted();
      if (q.first == q.second) {
        append_entry(out, name_of(q.first), name_of(q.first), q.value);
      } else {
        // The halves sum to the value exactly, also where halving rounds (subnormals).
        const double half = q.value * 0.5;
        append_entry(out, name_of(q.first), name_of(q.second), half);
        append_entry(out, name_of(q.second), name_of(q.first),
                     std::isfinite(q.value) ? q.value - half : half);
      }
    }
  }
  return {};
}

// The names of the writer's RHS and BOUNDS sets: "RHS{k}" and "BND{k}" with the least
// k >= 1 that makes no row or column name. Readers take a line whose first field is a row
// or a column name for a line without a set name, and would read every value of the set as
// another one.
struct SetNames {
  std::string rhs;     // padded with blanks to 8 characters
  std::string bounds;  // after a blank, padded with blanks to 10 characters
};

// The number `digits` writes as append_integer writes it (no sign, no leading zero), when
// below 10^9.
std::optional<std::uint32_t> written_index(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
  std::uint32_t k = 0;
  for (const char d : digits) {
    if (d < '0' || d > '9') return std::nullopt;
    k = 10 * k + static_cast<std::uint32_t>(d - '0');
  }
  return k;
}

SetNames set_names(const Collected& c, const core::Environment& env) {
  // By k, whether a row is named RHS{k} or BND{k}; columns are looked up by name. Among n
  // names one of 1 to n + 1 is free, so larger k need no mark.
  const std::size_t most = c.rows.size() + env.size() + 1;
  std::array<std::vector<bool>, 2> row_taken;
  static constexpr std::array<std::string_view, 2> kBases = {"RHS", "BND"};
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    const std::string_view name = c.rows[r];
    for (std::size_t b = 0; b < 2; ++b) {
      if (!name.starts_with(kBases[b])) continue;
      const std::optional<std::uint32_t> k = written_index(name.substr(3));
      if (!k || *k > most) continue;
      row_taken[b].resize(std::max<std::size_t>(row_taken[b].size(), *k + 1));
      row_taken[b][*k] = true;
    }
  }
  std::array<std::string, 2> out;
  for (std::size_t b = 0; b < 2; ++b) {
    // Each k passed over is a distinct row or column name.
    for (std::uint64_t k = 1;; ++k) {
      out[b] = kBases[b];
      types::append_integer(out[b], k);
      if ((k >= row_taken[b].size() || !row_taken[b][k]) && !env.contains(out[b])) break;
    }
  }
  out[0].resize(std::max<std::size_t>(out[0].size(), 8), ' ');
  out[1].resize(std::max<std::size_t>(out[1].size(), 10), ' ');
  return {std::move(out[0]), ' ' + out[1]};
}

// Every variable of the environment gets a column and its bounds, also one the model holds
// no coefficient of, so that it reads back: those the model uses first, in their order.
Result<std::vector<VarId>> column_order(const core::Model& model, const core::Environment& env,
                                        Collected& c) {
  Result<std::vector<core::VarRef>> used = model.vars();
  if (!used) return std::unexpected(std::move(used.error()));
  std::vector<VarId> vars;
  vars.reserve(env.size());
  for (const core::VarRef& ref : *used) vars.push_back(ref.id());
  for (const VarId id : vars) {
    if (Status ok = touch(c, env, id); !ok) return std::unexpected(std::move(ok.error()));
  }
  for (const VarId id : env.ids()) {
    if (c.has_column[id]) continue;
    vars.push_back(id);
    if (Status ok = touch(c, env, id); !ok) return std::unexpected(std::move(ok.error()));
  }
  return vars;
}

}  // namespace

Result<std::string> MpsTranslator::build_string(const core::Model& model) {
  const ArcEnv::ReadGuard env(model.env());
  Result<Collected> collected = collect_model(model, *env);
  if (!collected) return std::unexpected(std::move(collected.error()));
  Collected& c = *collected;
  Result<std::vector<VarId>> columns = column_order(model, *env, c);
  if (!columns) return std::unexpected(std::move(columns.error()));
  const std::vector<VarId>& vars = *columns;

  if (const auto fault = internal::mps_name_fault(NameKind::Model, model.name)) {
    return std::unexpected(internal::name_error("MPS", NameKind::Model, model.name, *fault));
  }
  std::string out;
  // About one line per entry: a guess that spares most regrowing.
  out.reserve(40 * (c.entries.size() + 2 * c.rows.size()));
  out += "NAME          ";
  out += model.name;
  out += model.sense == types::Sense::Maximize ? "\nOBJSENSE\n MAX\n" : "\nOBJSENSE\n MIN\n";
  out += "ROWS\n N  ";
  out += c.objective_row;
  out += '\n';
  std::size_t k = 1;
  for (const auto& [key, constraint] : model.constraints) {
    if (c.poll.cancelled()) return core::interrupted();
    out += ' ';
    out += row_type(constraint.comparator);
    out += "  ";
    out += c.rows[k++];
    out += '\n';
  }
  out += "COLUMNS\n";
  if (Status ok = append_columns(out, c, *env); !ok) return std::unexpected(std::move(ok.error()));
  const SetNames sets = set_names(c, *env);
  out += "RHS\n";
  k = 1;
  for (const auto& [key, constraint] : model.constraints) {
    if (c.poll.cancelled()) return core::interrupted();
    append_entry(out, sets.rhs, c.rows[k++], internal::written_rhs(constraint));
  }
  if (model.objective.offset() != 0.0) {
    append_entry(out, sets.rhs, c.objective_row, -model.objective.offset());
  }
  out += "BOUNDS\n";
  if (Status ok = append_bounds(out, vars, *env, sets.bounds, c.poll); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (Status ok = append_quadratic(out, c, *env); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  out += "ENDATA";
  return out;
}

Status MpsTranslator::write_file(std::string_view text, const std::string& path) {
  return internal::write_text_file(text, path);
}

Result<std::optional<std::string>> MpsTranslator::back_translate(
    const core::Model& model, const std::optional<std::string>& path) {
  return internal::text_or_file(build_string(model), path);
}

namespace mps {

std::string format_value(double value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace mps

}  // namespace zelkmodel::translate
