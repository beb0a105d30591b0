// The MPS writer: a collecting walk over the environment, the objective and the
// constraints, then the text in one buffer.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/file_write.hpp"
#include "model/interning.hpp"
#include "zelkmodel/translate/mps_reader.hpp"
#include "zelkmodel/translate/mps_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

using core::ArcEnv;
using core::Expression;
using core::VarId;
using core::Vtype;

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr std::string_view kObjectiveRow = "OBJ";
constexpr std::string_view kIntOrg = "    MARK0000  'MARKER'                 'INTORG'\n";
constexpr std::string_view kIntEnd = "    MARK0000  'MARKER'                 'INTEND'\n";

ZelkModelError translation(std::string text) {
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

void append_value(std::string& out, double value) {
  types::append_number(out, value);
  if (std::isfinite(value) && value == std::trunc(value)) out += ".0";
}

struct ColumnEntry {
  std::size_t row;  // index into Collected::rows; 0 is the objective row
  double value;
};

struct Column {
  bool integer = false;
  std::vector<ColumnEntry> entries;
};

struct QuadraticEntry {
  std::string first;
  std::string second;
  double value;
};

// What the collecting walk gathers.
struct Collected {
  std::vector<std::string> rows{std::string(kObjectiveRow)};
  std::vector<Column> columns;
  internal::NameTable column_names;  // the names of `columns`
  std::vector<QuadraticEntry> quadobj;
  std::map<std::string, std::vector<QuadraticEntry>> qcmatrix;  // ordered by row name
};

Status check_environment(const ArcEnv& env) {
  const ArcEnv::ReadGuard guard(env);
  for (const core::Variable& v : guard->records()) {
    if (v.vtype == Vtype::Spin || v.vtype == Vtype::InvertedBinary) {
      return std::unexpected(translation("MPS files cannot contain variables of type " +
                                         std::string(types::text(v.vtype))));
    }
  }
  return {};
}

Column& column_of(Collected& c, const core::Variable& v) {
  const auto [id, fresh] = c.column_names.intern(v.name.view());
  if (fresh) c.columns.push_back({v.vtype == Vtype::Integer, {}});
  return c.columns[id];
}

// The terms of `expr` under the row `row` (0: the objective): one variable to its column,
// two to a quadratic entry (both variables get a column, filled later when it stays
// empty), more fail with `higher_order`.
Status collect(Collected& c, const Expression& expr, std::size_t row,
               std::vector<QuadraticEntry>& quadratic, std::string_view higher_order) {
  const ArcEnv::ReadGuard env(expr.env());
  for (const core::ExprTerm& term : expr.items()) {
    const std::span<const VarId> ids = term.ids();
    if (ids.size() > 2) return std::unexpected(translation(std::string(higher_order)));
    if (ids.empty()) continue;
    Result<const core::Variable*> a = env->get(ids[0]);
    if (!a) return std::unexpected(std::move(a.error()));
    if (ids.size() == 1) {
      column_of(c, **a).entries.push_back({row, term.bias()});
      continue;
    }
    Result<const core::Variable*> b = env->get(ids[1]);
    if (!b) return std::unexpected(std::move(b.error()));
    column_of(c, **a);
    column_of(c, **b);
    quadratic.push_back({(*a)->name.str(), (*b)->name.str(), term.bias()});
  }
  return {};
}

Result<Collected> collect_model(const core::Model& model) {
  if (Status ok = check_environment(model.env()); !ok)
    return std::unexpected(std::move(ok.error()));
  Collected c;
  if (Status ok = collect(c, model.objective, 0, c.quadobj,
                          "MPS files cannot contain higher-order objective terms");
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::size_t k = 0;
  for (const auto& [key, constraint] : model.constraints) {
    std::string name = constraint.name;
    if (name.empty()) {
      name = "C";
      types::append_integer(name, std::uint64_t{k});
    }
    c.rows.push_back(name);
    std::vector<QuadraticEntry> quadratic;
    if (Status ok = collect(c, constraint.lhs, c.rows.size() - 1, quadratic,
                            "MPS files cannot contain higher-order constraint terms");
        !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    if (!quadratic.empty()) {
      std::vector<QuadraticEntry>& block = c.qcmatrix[name];
      block.insert(block.end(), quadratic.begin(), quadratic.end());
    }
    ++k;
  }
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

void append_columns(std::string& out, Collected& c) {
  std::vector<std::uint32_t> order(c.columns.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
    return c.column_names.name(a) < c.column_names.name(b);
  });
  bool in_integers = false;
  for (const std::uint32_t k : order) {
    Column& col = c.columns[k];
    if (col.integer != in_integers) out += col.integer ? kIntOrg : kIntEnd;
    in_integers = col.integer;
    // Only in quadratic terms: an explicit zero keeps the column known to readers.
    if (col.entries.empty()) col.entries.push_back({0, 0.0});
    for (const ColumnEntry& e : col.entries) {
      append_entry(out, c.column_names.name(k), c.rows[e.row], e.value);
    }
  }
  if (in_integers) out += kIntEnd;
}

void append_bound(std::string& out, std::string_view type, std::string_view name,
                  const double* value) {
  out += ' ';
  out += type;
  out += " BND1      ";
  out += name;
  if (value != nullptr) {
    out += "  ";
    append_value(out, *value);
  }
  out += '\n';
}

void append_bounds_of(std::string& out, const core::Variable& v) {
  const core::Bound lo = v.bounds.lower;
  const core::Bound up = v.bounds.upper;
  const double l = lo.value();
  const double u = up.value();
  const std::string_view name = v.name.view();
  if (v.vtype == Vtype::Binary) return append_bound(out, "BV", name, nullptr);
  const bool integer = v.vtype == Vtype::Integer;
  if (!lo.is_bounded() && !up.is_bounded()) return append_bound(out, "FR", name, nullptr);
  if (!lo.is_bounded()) {
    append_bound(out, "MI", name, nullptr);
    return append_bound(out, integer ? "UI" : "UP", name, &u);
  }
  if (integer) {
    if (up.is_bounded() && std::abs(u - l) < kEpsilon) return append_bound(out, "FX", name, &l);
    append_bound(out, "LI", name, &l);
    if (up.is_bounded()) append_bound(out, "UI", name, &u);
    return;
  }
  if (l != 0.0) append_bound(out, "LO", name, &l);
  if (up.is_bounded()) append_bound(out, "UP", name, &u);
}

Status append_bounds(std::string& out, const core::Model& model) {
  Result<std::vector<core::VarRef>> vars = model.vars();
  if (!vars) return std::unexpected(std::move(vars.error()));
  for (const core::VarRef& ref : *vars) {
    Result<core::Variable> v = ref.variable();
    if (!v) return std::unexpected(std::move(v.error()));
    append_bounds_of(out, *v);
  }
  return {};
}

void append_quadratic(std::string& out, const Collected& c) {
  if (!c.quadobj.empty()) {
    out += "QUADOBJ\n";
    for (const QuadraticEntry& q : c.quadobj) {
      append_entry(out, q.first, q.second, q.first == q.second ? 2.0 * q.value : q.value);
    }
  }
  for (const auto& [row, block] : c.qcmatrix) {
    out += "QCMATRIX   ";
    out += row;
    out += '\n';
    for (const QuadraticEntry& q : block) {
      if (q.first == q.second) {
        append_entry(out, q.first, q.first, q.value);
      } else {
        append_entry(out, q.first, q.second, q.value * 0.5);
        append_entry(out, q.second, q.first, q.value * 0.5);
      }
    }
  }
}

}  // namespace

Result<std::string> MpsTranslator::build_string(const core::Model& model) {
  Result<Collected> collected = collect_model(model);
  if (!collected) return std::unexpected(std::move(collected.error()));
  Collected& c = *collected;

  std::string out = "NAME          ";
  out += model.name;
  out += model.sense == types::Sense::Maximize ? "\nOBJSENSE\n MAX\n" : "\nOBJSENSE\n MIN\n";
  out += "ROWS\n N  OBJ\n";
  std::size_t k = 1;
  for (const auto& [key, constraint] : model.constraints) {
    out += ' ';
    out += row_type(constraint.comparator);
    out += "  ";
    out += c.rows[k++];
    out += '\n';
  }
  out += "COLUMNS\n";
  append_columns(out, c);
  out += "RHS\n";
  k = 1;
  for (const auto& [key, constraint] : model.constraints) {
    append_entry(out, "RHS1    ", c.rows[k++], constraint.rhs);
  }
  if (model.objective.offset() != 0.0) {
    append_entry(out, "RHS1    ", kObjectiveRow, -model.objective.offset());
  }
  out += "BOUNDS\n";
  if (Status ok = append_bounds(out, model); !ok) return std::unexpected(std::move(ok.error()));
  append_quadratic(out, c);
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

Result<core::Model> MpsTranslator::translate(std::string_view text) {
  Result<ParsedMps> parsed = mps::reader::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return mps::reader::build_model(std::move(*parsed));
}

namespace mps {

std::string format_value(double value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace mps

}  // namespace zelkmodel::translate
