// Building the columns of a solution from sample data in bulk.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "solution/value_rules.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

// A tile of the table is read while it is in cache: the rows of a tile are read column after
// column, so a row-major table is not walked a whole column at a time.
constexpr std::size_t kTileRows = 64;
constexpr std::size_t kTileCols = 64;

using NameIndex = std::unordered_map<std::string_view, std::size_t>;

NameIndex index_of(std::span<const Solution::ColumnSpec> columns) {
  NameIndex index;
  index.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) index.emplace(columns[i].name, i);
  return index;
}

ZelkModelError fill_error(std::string_view name, std::size_t rows, std::size_t found) {
  return ZelkModelError(ErrorKind::SampleIncorrectLength,
                        "expected a value of '" + std::string(name) + "' in each of the " +
                            std::to_string(rows) + " samples, found " + std::to_string(found));
}

ZelkModelError incompatible() { return ZelkModelError(ErrorKind::SampleIncompatibleVtype); }

// Where the values of one table column go: a column of `kind`, or nowhere (tested only).
struct Target {
  ColKind kind;
  void* out = nullptr;
};

// Tests, and stores where a target has somewhere to put them, the values of table columns
// [0, targets.size()); false when some value does not fit its target's kind.
bool convert(const FloatTable& t, std::span<const Target> targets) {
  bool ok = true;
  for (std::size_t r0 = 0; r0 < t.rows; r0 += kTileRows) {
    const std::size_t r1 = std::min(r0 + kTileRows, t.rows);
    for (std::size_t c0 = 0; c0 < targets.size(); c0 += kTileCols) {
      const std::size_t c1 = std::min(c0 + kTileCols, targets.size());
      for (std::size_t j = c0; j < c1; ++j) {
        internal::with_rule(targets[j].kind, [&]<class Rule>(Rule) {
          bool fits = true;
          if (auto* out = static_cast<typename Rule::Stored*>(targets[j].out)) {
            for (std::size_t r = r0; r < r1; ++r) {
              const double x = t.at(r, j);
              fits &= Rule::fits(x);
              out[r] = Rule::store(x);
            }
          } else {
            for (std::size_t r = r0; r < r1; ++r) fits &= Rule::fits(t.at(r, j));
          }
          ok &= fits;
        });
      }
    }
  }
  return ok;
}

// A column of `kind` with `rows` values yet to be written.
Column sized_column(ColKind kind, std::size_t rows) {
  return internal::with_rule(kind, [rows]<class Rule>(Rule) {
    return Column::of<typename Rule::Element>(std::vector<typename Rule::Stored>(rows));
  });
}

}  // namespace

Result<std::vector<Solution::ColumnSpec>> Solution::column_specs(const ArcEnv& env) {
  std::vector<ColumnSpec> out;
  for (const VarRef& var : env.vars()) {
    Result<Vtype> vtype = var.vtype();
    if (!vtype) return std::unexpected(std::move(vtype.error()));
    Result<std::string> name = var.name();
    if (!name) return std::unexpected(std::move(name.error()));
    if (const std::optional<ColKind> kind = column_kind(*vtype)) {
      out.push_back({std::move(*name), *kind});
    }
  }
  return out;
}

bool Solution::values_fit(ColKind kind, std::span<const double> values) noexcept {
  return internal::with_rule(kind, [values]<class Rule>(Rule) {
    return internal::all_fit<Rule>(values);
  });
}

Result<Solution> Solution::from_rows(std::span<const ColumnSpec> columns,
                                     std::span<const std::string> names,
                                     const FloatTable& table) {
  const NameIndex index = index_of(columns);
  const std::size_t pairs = std::min(names.size(), table.cols);
  std::vector<Target> targets;
  std::vector<std::size_t> fills(columns.size());
  targets.reserve(pairs);
  for (std::size_t j = 0; j < pairs; ++j) {
    const auto it = index.find(names[j]);
    if (it == index.end()) {
      if (!convert(table, targets)) return std::unexpected(incompatible());
      return fail(ErrorKind::SampleUnexpectedVariable, names[j]);
    }
    targets.push_back({columns[it->second].kind});
    ++fills[it->second];
  }
  if (table.rows > 0) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (fills[i] == 1) continue;
      if (!convert(table, targets)) return std::unexpected(incompatible());
      return std::unexpected(fill_error(columns[i].name, table.rows, fills[i] * table.rows));
    }
  }
  std::vector<Column> built;
  built.reserve(columns.size());
  for (const ColumnSpec& spec : columns) built.push_back(sized_column(spec.kind, table.rows));
  for (std::size_t j = 0; j < pairs; ++j) {
    targets[j].out = built[index.at(names[j])].visit_storage(
        [](auto& values) { return static_cast<void*>(values.data()); });
  }
  if (!convert(table, targets)) return std::unexpected(incompatible());
  Solution s;
  s.columns.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    s.columns.emplace(columns[i].name, std::move(built[i]));
  }
  return s;
}

Result<Solution> Solution::from_columns(std::span<const ColumnSpec> columns,
                                        std::span<const std::vector<double>> values,
                                        std::size_t rows) {
  Solution s;
  s.columns.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (values[i].size() != rows) {
      return std::unexpected(fill_error(columns[i].name, rows, values[i].size()));
    }
    std::optional<Column> column =
        internal::with_rule(columns[i].kind, [&values, i]<class Rule>(Rule) -> std::optional<Column> {
          auto stored = internal::stored_values<Rule>(values[i]);
          if (!stored) return std::nullopt;
          return Column::of<typename Rule::Element>(std::move(*stored));
        });
    if (!column) return std::unexpected(incompatible());
    s.put_column(columns[i].name, std::move(*column));
  }
  return s;
}

}  // namespace zelkmodel::core
