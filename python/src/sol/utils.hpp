// utils.hpp: the rules every solution-creating entry point shares: sample keys and sample
// dictionaries, the environment and sense of the static creation methods, and the converters
// of their common parameters. The columns themselves are built by the core's constructors
// (`core::Solution::from_rows`, `from_columns`, `from_bit_counts`).
//
// A static creation method receives its arguments converted in parameter order (a `model`
// through `ModelCopyArg`), then, under the fault guard:
//   if (!check_model_exclusive(env != nullptr, model.has_value(), sense.has_value())) ...;
//   std::optional<core::ArcEnv> e = resolve_environment(env, model ? &*model : nullptr);
//   core::Sense s = resolve_sense(sense, model ? &*model : nullptr);
// and reports a core error through `error_to_exception(unexpected_variable(err))`.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "binding/converter.hpp"
#include "binding/exceptions.hpp"
#include "binding/sequence.hpp"
#include "environment/environment.hpp"
#include "model/model.hpp"
#include "zelkmodel/core/column.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::python {

// ---- sample keys and dictionaries ---------------------------------------------------------

/// The key of a sample: a variable name or a variable. A name never equals a variable, even
/// one of that name; both stand for a column by name.
using VarKey = std::variant<std::string, core::VarRef>;

/// A key from a Python object: a `str`, else a PyVariable; else nullopt with TypeError
/// "keys have to be 'str' or 'Variable'".
[[nodiscard]] std::optional<VarKey> var_key(PyObject* o);

/// The name a key stands for: the text, or the variable's current name
/// (`VariableNotExisting` with its id once the variable was removed).
[[nodiscard]] Result<std::string> key_name(const VarKey& key);

/// One sample: (key, value) pairs in the dict's order. A key equal to an earlier one
/// replaces that entry's value in place: a name equals the same name; a variable equals an
/// earlier variable with which it compares equal (`VarRef ==`: the same id and its
/// environment equal by content to the earlier one's, one-way), the latest such entry when
/// several do. A variable's name is read while the dict is converted only to compare or to
/// index keys, where a removed variable has none to read and fails nothing: it fails later,
/// with an ordinary error, where its name is needed.
///
/// Names are found through an index of the entries' positions, which copies no name. Keys that
/// are variables of many environments sharing ids are matched through an index of their
/// environments' names (`Dedup` in utils.cpp): a key is compared only with the earlier entries
/// of its id whose environments hold its name. So converting takes work linear in the keys, in
/// the names of the environments it indexes (no more than about the comparisons the index
/// saves, and any number of them) and in the variables environments gain while it converts (a
/// value's `__float__` may add some), whatever the class of the values, plus the comparisons
/// it makes, which are few as long as few of the environments hold each key's name (each
/// variable of an environment of its own, say); keys whose name many of them hold are compared
/// one by one, their comparisons growing with the square of their number. A comparison with
/// an entry of another environment reads names of both as `==` does, until one tells them
/// apart: keys whose id is scanned, not indexed, in many copies of one large environment each
/// cost about that environment's size. Past 2^32 - 1 distinct keys, or 2^32 - 1 names to
/// index, the conversion fails with OverflowError.
class SampleDict {
 public:
  struct Entry {
    VarKey key;
    double value;
  };

  /// From a Python dict (subclasses too): keys by `var_key`, values by the interpreter's
  /// float conversion (`__float__` or `__index__`). nullopt with the exception set; a
  /// non-dict gives TypeError "'{type}' object cannot be converted to 'PyDict'".
  [[nodiscard]] static std::optional<SampleDict> from_python(PyObject* o);

  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
  /// The number of distinct keys.
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  class Dedup;  // the tables of the conversion, dropped once it is done
  std::vector<Entry> entries_;
};

// ---- environment, sense and model of the static creation methods -------------------------

/// The two refusals that come first: ValueError "either `env` or `model` has to be `None`",
/// then "either `sense` or `model` has to be `None`". false with the error set.
[[nodiscard]] bool check_model_exclusive(bool env_given, bool model_given, bool sense_given);

/// `PySolution::resolve_environment`: the model copy's environment (shared, read under the
/// copy's read lock), else `env`, else the active environment; nullopt with
/// PyNoActiveEnvironmentFoundError "no active environment found." when there is none.
[[nodiscard]] std::optional<core::ArcEnv> resolve_environment(const core::ArcEnv* env,
                                                              const PyModelContent* model);

/// The sense of a new solution: `sense`, else the model copy's, else Minimize.
[[nodiscard]] core::Sense resolve_sense(std::optional<core::Sense> sense,
                                        const PyModelContent* model);

/// The names of the environment's variables in its order, inverted twins included; the
/// first error of reading a name.
[[nodiscard]] Result<std::vector<std::string>> environment_names(const core::ArcEnv& env);

// ---- per-row lists ------------------------------------------------------------------------

inline constexpr const char* kCountsLength = "counts length does not match number of samples.";
inline constexpr const char* kEnergiesLength = "energies length does not match number of samples.";

/// Whether an optional per-row list is absent or has `rows` entries; else false with
/// ValueError `text`.
template <class T>
[[nodiscard]] bool list_fits(const std::optional<std::vector<T>>& list, std::size_t rows,
                             const char* text) {
  if (!list || list->size() == rows) return true;
  raise(PyExc_ValueError, text);
  return false;
}

/// The static creation methods report `VariableNotExisting` as `SampleUnexpectedVariable`
/// with the same message; other kinds pass unchanged.
[[nodiscard]] ZelkModelError unexpected_variable(ZelkModelError error);

// ---- argument converters -----------------------------------------------------------------
// Items of sequences give nullopt with the exception set; the converters name the parameter
// in a TypeError ("argument '{param}': ..."). None is the declaration's to allow (`OrNone`).

/// An int (or an object with `__index__`) from 0 to 2^64 - 1; a negative one fails in the
/// interpreter's unsigned conversion with its OverflowError.
[[nodiscard]] std::optional<std::uint64_t> u64_item(PyObject* o);
/// Anything with a float conversion.
[[nodiscard]] std::optional<double> f64_item(PyObject* o);
/// A Python bool.
[[nodiscard]] std::optional<bool> bool_item(PyObject* o);
/// A PyVtype instance.
[[nodiscard]] std::optional<types::Vtype> vtype_item(PyObject* o);

/// A count (`u64_item`).
using CountArg = Rewrapped<u64_item, "SupportsIndex">;
/// A sequence (not a `str`) of counts.
using CountsArg = SequenceOf<u64_item, "SupportsIndex">;
/// A sequence of floats.
using FloatsArg = SequenceOf<f64_item, "_FloatLike">;
/// A sequence of Python bools.
using BoolsArg = SequenceOf<bool_item, "bool">;
/// A sequence of PyVtype instances.
using VtypesArg = SequenceOf<vtype_item, "PyVtype">;
/// A sequence of sample dicts.
using SampleDictsArg = SequenceOf<SampleDict::from_python, "_Sample">;

}  // namespace zelkmodel::python
