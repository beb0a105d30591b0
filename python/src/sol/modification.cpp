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
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "sol/solution.hpp"
#include "sol/utils.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

// ---- arguments ----------------------------------------------------------------------------

// None (no type given), or a PyVtype instance.
struct VtypeArg {
  std::optional<types::Vtype> vtype;
};

std::optional<VtypeArg> maybe_vtype(PyObject* o) {
  if (o == Py_None) return VtypeArg{};
  const std::optional<std::uint8_t> v = enum_value(EnumId::Vtype, o);
  if (!v) return cast_error(o, "PyVtype"), std::nullopt;
  return VtypeArg{static_cast<types::Vtype>(*v)};
}

std::optional<double> float_item(PyObject* o) {
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

// A sequence of floats inside another sequence; the outer conversion names the parameter.
std::optional<std::vector<double>> floats_item(PyObject* o) {
  if (!check_sequence(o)) return std::nullopt;
  std::vector<double> out;
  out.reserve(sequence_capacity_hint(o));
  if (exception_kept()) return std::nullopt;  // the length hint raised Ctrl-C or an exit
  const PyRef it = PyRef::steal(PyObject_GetIter(o));
  if (!it) return std::nullopt;
  while (const PyRef item = PyRef::steal(PyIter_Next(it.get()))) {
    const std::optional<double> x = float_item(item.get());
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  if (PyErr_Occurred()) return std::nullopt;
  return out;
}

std::optional<VarKey> key_arg(const char* param, PyObject* o) {
  std::optional<VarKey> key = var_key(o);
  if (!key) rewrap_type_error(param);
  return key;
}

// ---- the work -----------------------------------------------------------------------------

// The rows a new column `name` must fill: those of the first other column, else the counts.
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
    return fail(ErrorKind::SampleIncorrectLength,
                "expected " + std::to_string(rows) + " values for '" + *name + "', is " +
                    std::to_string(values.size()));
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

// A changing method: the receiver is held exclusively before `convert(arg)` converts the
// arguments (nullopt with the error set); `body(cell, args)` gives a Status.
template <const auto& Sig, class Convert, class Body>
PyObject* change(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 Convert&& convert, Body&& body) {
  return catch_outside([&]() -> PyObject* {
    SolutionHoldX hold(self);
    if (!hold) return SolutionHoldX::refused();
    PyObject* arg[Sig.names.size()];
    if (!parse_args(Sig.view(), args, nargs, kwnames, arg)) return nullptr;
    auto converted = convert(arg);
    if (!converted) return nullptr;
    return catch_panic([&] { return none_or_error(body(*hold, *converted)); });
  });
}

// ---- the methods --------------------------------------------------------------------------

struct AddVar {
  VarKey key;
  std::vector<double> data;
  std::optional<types::Vtype> vtype;
};

constexpr auto kAddVar = params<3>("add_var", "var", "data", "vtype");

std::optional<AddVar> add_var_args(PyObject** arg) {
  std::optional<VarKey> key = key_arg("var", arg[0]);
  if (!key) return std::nullopt;
  std::optional<std::vector<double>> data = floats_arg("data", arg[1]);
  if (!data) return std::nullopt;
  const std::optional<VtypeArg> vtype = maybe_vtype(arg[2]);
  if (!vtype) return rewrap_type_error("vtype"), std::nullopt;
  return AddVar{std::move(*key), std::move(*data), vtype->vtype};
}

PyObject* solution_add_var(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return change<kAddVar>(self, args, nargs, kwnames, add_var_args,
                         [](const SolutionCell& cell, const AddVar& a) {
                           return add_column(cell, a.key, a.data, a.vtype);
                         });
}

struct AddVars {
  std::vector<VarKey> keys;
  std::vector<std::vector<double>> data;
  std::optional<std::vector<VtypeArg>> vtypes;
};

constexpr auto kAddVars = params<3>("add_vars", "vars", "data", "vtypes");

std::optional<AddVars> add_vars_args(PyObject** arg) {
  std::optional<std::vector<VarKey>> keys = sequence_arg<VarKey>("vars", arg[0], var_key);
  if (!keys) return std::nullopt;
  std::optional<std::vector<std::vector<double>>> data =
      sequence_arg<std::vector<double>>("data", arg[1], floats_item);
  if (!data) return std::nullopt;
  AddVars a{std::move(*keys), std::move(*data), std::nullopt};
  if (arg[2] != Py_None) {
    a.vtypes = sequence_arg<VtypeArg>("vtypes", arg[2], maybe_vtype);
    if (!a.vtypes) return std::nullopt;
  }
  return a;
}

// Item by item over the shortest of the three lists; a failure keeps the earlier columns.
Status add_columns(const SolutionCell& cell, const AddVars& a) {
  std::size_t n = std::min(a.keys.size(), a.data.size());
  if (a.vtypes) n = std::min(n, a.vtypes->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<types::Vtype> vtype = a.vtypes ? (*a.vtypes)[i].vtype : std::nullopt;
    if (const Status added = add_column(cell, a.keys[i], a.data[i], vtype); !added) return added;
  }
  return {};
}

PyObject* solution_add_vars(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return change<kAddVars>(self, args, nargs, kwnames, add_vars_args, add_columns);
}

constexpr auto kRemoveVar = params<1>("remove_var", "var");

PyObject* solution_remove_var(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return change<kRemoveVar>(
      self, args, nargs, kwnames, [](PyObject** arg) { return key_arg("var", arg[0]); },
      remove_column);
}

constexpr auto kRemoveVars = params<1>("remove_vars", "vars");

PyObject* solution_remove_vars(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return change<kRemoveVars>(
      self, args, nargs, kwnames,
      [](PyObject** arg) { return sequence_arg<VarKey>("vars", arg[0], var_key); },
      [](const SolutionCell& cell, const std::vector<VarKey>& keys) -> Status {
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
        return named;
      });
}

constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef modification_methods[] = {
    {"add_var", as_cfunction(solution_add_var), kArgs, "add_var($self, var, data, vtype)\n--\n\n"},
    {"add_vars", as_cfunction(solution_add_vars), kArgs,
     "add_vars($self, vars, data, vtypes)\n--\n\n"},
    {"remove_var", as_cfunction(solution_remove_var), kArgs, "remove_var($self, var)\n--\n\n"},
    {"remove_vars", as_cfunction(solution_remove_vars), kArgs,
     "remove_vars($self, vars)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_modification_block() { return {modification_methods, nullptr}; }

}  // namespace zelkmodel::python
