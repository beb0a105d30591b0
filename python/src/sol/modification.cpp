// Column editing of PySolution: adding and removing sample columns in place, seen at once by
// every holder of the solution.
//
// A column added must hold one value per row (the number of rows of the other columns, or of
// the counts when there is no other column): every reader and the aggregation rely on it.
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/caller_code.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "sol/solution.hpp"
#include "sol/utils.hpp"
#include "types/enums.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

// ---- arguments ----------------------------------------------------------------------------

// None (no type given), or a PyVtype instance.
struct MaybeVtype {
  std::optional<types::Vtype> vtype;
};

std::optional<MaybeVtype> maybe_vtype(PyObject* o) {
  if (o == Py_None) return MaybeVtype{};
  const std::optional<std::uint8_t> v = enum_value(EnumId::Vtype, o);
  if (!v) return cast_error(o, "PyVtype"), std::nullopt;
  return MaybeVtype{static_cast<types::Vtype>(*v)};
}

std::optional<double> float_item(PyObject* o) {
  const double v = double_of(o);
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

// A sequence of floats inside another sequence; the outer conversion names the parameter.
std::optional<std::vector<double>> floats_item(PyObject* o) {
  if (!check_sequence(o)) return std::nullopt;
  std::vector<double> out;
  out.reserve(sequence_capacity_hint(o));
  if (exception_kept()) return std::nullopt;  // the length hint raised Ctrl-C or an exit
  const PyRef it = PyRef::steal(iter_of(o));
  if (!it) return std::nullopt;
  CallerItems items(it.get());
  while (const PyRef item = PyRef::steal(items.next())) {
    const std::optional<double> x = float_item(item.get());
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  if (PyErr_Occurred()) return std::nullopt;
  return out;
}

using KeyArg = Rewrapped<var_key, "str | PyVariable">;
using KeysArg = SequenceOf<var_key, "str | PyVariable">;

// ---- the work -----------------------------------------------------------------------------

// The rows a new column `name` must fill: those of the first other column, else the counts.
// Kept beside the core's shape rule, which differs twice: it tests the values first, and
// without columns it takes counts not given yet as no limit, where here they mean no rows.
std::size_t rows_for(const core::Solution& s, const std::string& name) {
  for (const auto& [other, column] : s.columns()) {
    if (other != name) return column.size();
  }
  return s.counts().size();
}

// The name and type of the column a key stands for: a variable's own name and type (the
// `vtype` argument is ignored), else the text with `vtype` or Binary.
Status add_column(const SolutionCell& cell, const VarKey& key, std::span<const double> values,
                  std::optional<types::Vtype> vtype) {
  Result<std::string> name = key_name(key);
  if (!name) return std::unexpected(std::move(name.error()));
  types::Vtype type = vtype.value_or(types::Vtype::Binary);
  if (const core::VarRef* var = std::get_if<core::VarRef>(&key)) {
    const Result<types::Vtype> own = var->vtype();
    if (!own) return std::unexpected(own.error());
    type = *own;
  }
  if (type == types::Vtype::InvertedBinary) return {};  // twins never have a column
  const auto solution = cell.write();
  if (const std::size_t rows = rows_for(*solution, *name); values.size() != rows) {
    return fail(ErrorKind::SampleIncorrectLength, "expected " + std::to_string(rows) +
                                                      " values for '" + error::quote(*name) +
                                                      "', is " + std::to_string(values.size()));
  }
  return solution->add_col(*name, type, values);
}

Status remove_column(const SolutionCell& cell, const VarKey& key) {
  const Result<std::string> name = key_name(key);
  if (!name) return std::unexpected(name.error());
  // The removed column is released after the lock.
  const std::optional<core::Column> removed = cell.write()->remove_col(*name);
  return {};
}

PyObject* none_or_error(const Status& status) {
  if (!status) return error_to_exception(status.error());
  Py_RETURN_NONE;
}

// ---- the methods --------------------------------------------------------------------------
// Each holds the object exclusively while it converts its arguments and changes the columns.

constexpr auto kAddVar =
    method<SolutionHoldX>(
        "add_var", arg<KeyArg>("var").about("the column's variable, or its name"),
        arg<FloatsArg>("data").about("the column's values, one per row of the solution"),
        arg<Rewrapped<maybe_vtype, "PyVtype | None">>("vtype").about(
            "the column's type when `var` is a name (None: Binary); a variable's own wins"))
        .returns("None");
PyObject* solution_add_var(const SolutionCell& cell, const VarKey& key,
                           const std::vector<double>& data, MaybeVtype vtype) {
  return none_or_error(add_column(cell, key, data, vtype.vtype));
}

constexpr auto kAddVars =
    method<SolutionHoldX>("add_vars", arg<KeysArg>("vars").about("the columns' variables or names"),
                          arg<SequenceOf<floats_item, "Sequence[_FloatLike]">>("data").about(
                              "each column's values, one per row, in the order of `vars`"),
                          arg<OrNone<SequenceOf<maybe_vtype, "PyVtype | None">>>("vtypes").about(
                              "each column's type, as `vtype` of `add_var`; None: none given"))
        .returns("None");
// Item by item over the shortest of the three lists; a failure keeps the earlier columns.
PyObject* solution_add_vars(const SolutionCell& cell, const std::vector<VarKey>& keys,
                            const std::vector<std::vector<double>>& data,
                            const std::optional<std::vector<MaybeVtype>>& vtypes) {
  std::size_t n = std::min(keys.size(), data.size());
  if (vtypes) n = std::min(n, vtypes->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<types::Vtype> vtype = vtypes ? (*vtypes)[i].vtype : std::nullopt;
    const Status added = add_column(cell, keys[i], data[i], vtype);
    if (!added) return none_or_error(added);
  }
  Py_RETURN_NONE;
}

constexpr auto kRemoveVar = method<SolutionHoldX>("remove_var", arg<KeyArg>("var")).returns("None");
PyObject* solution_remove_var(const SolutionCell& cell, const VarKey& key) {
  return none_or_error(remove_column(cell, key));
}

constexpr auto kRemoveVars =
    method<SolutionHoldX>("remove_vars", arg<KeysArg>("vars")).returns("None");
PyObject* solution_remove_vars(const SolutionCell& cell, const std::vector<VarKey>& keys) {
  // The keys before the first one without a name are removed, as one by one would.
  std::vector<std::string> names;
  names.reserve(keys.size());
  Status named;
  for (const VarKey& key : keys) {
    Result<std::string> name = key_name(key);
    if (!name) {
      named = std::unexpected(std::move(name.error()));
      break;
    }
    names.push_back(std::move(*name));
  }
  // The removed columns are released after the lock.
  const std::vector<std::optional<core::Column>> removed = cell.write()->remove_cols(names);
  return none_or_error(named);
}

PyMethodDef modification_methods[] = {
    def<kAddVar, solution_add_var>(),       def<kAddVars, solution_add_vars>(),
    def<kRemoveVar, solution_remove_var>(), def<kRemoveVars, solution_remove_vars>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_modification_block() { return {modification_methods, nullptr}; }

}  // namespace zelkmodel::python
