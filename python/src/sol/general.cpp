// The class PySolution: its handle, the constructor from sample dicts, length, indexing,
// iteration and equality, and the class table that gathers the method blocks.
#include <tsl/ordered_map.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "environment/environment.hpp"
#include "sol/result/view.hpp"
#include "sol/solution.hpp"
#include "sol/utils.hpp"
#include "timer/timing.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

// ---- constructor arguments ---------------------------------------------------------------

using NamedFlags = std::vector<std::pair<std::string, bool>>;

// A dict of str to bool (constraint results of one sample), in dict order.
std::optional<NamedFlags> named_flags_item(PyObject* o) {
  if (!PyDict_Check(o)) return cast_error(o, "PyDict"), std::nullopt;
  NamedFlags out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(o, &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) return cast_error(key, "PyString"), std::nullopt;
    if (!PyBool_Check(value)) return cast_error(value, "PyBool"), std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key, &size);
    if (data == nullptr) return std::nullopt;
    out.emplace_back(std::string(data, static_cast<std::size_t>(size)), value == Py_True);
  }
  return out;
}

using BoundResults = std::vector<std::pair<std::string, std::vector<bool>>>;

// A dict of str to a sequence of bools (`variables_bounds`), in dict order.
std::optional<BoundResults> bound_results_arg(const char* param, PyObject* o) {
  if (!PyDict_Check(o)) return wrong_arg(param, o, "PyDict"), std::nullopt;
  BoundResults out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(o, &pos, &key, &value)) {
    const PyRef k = PyRef::borrow(key);  // the sequence's conversion may change the dict
    const PyRef v = PyRef::borrow(value);
    const std::optional<std::string_view> name = Str::convert(k.get(), param);
    if (!name) return std::nullopt;
    std::string owned(*name);
    std::optional<std::vector<bool>> flags = BoolsArg::convert(v.get(), param);
    if (!flags) return std::nullopt;
    out.emplace_back(std::move(owned), std::move(*flags));
  }
  return out;
}

struct CtorArgs {
  std::vector<SampleDict> samples;
  std::optional<std::vector<std::uint64_t>> counts;
  std::optional<std::vector<double>> raw_energies;
  std::optional<std::vector<double>> obj_values;
  std::optional<std::vector<bool>> feasible;
  std::optional<std::vector<NamedFlags>> constraints;
  std::optional<BoundResults> variables_bounds;
  std::optional<core::Timing> timing;
  std::optional<core::Sense> sense;
  std::optional<core::ArcEnv> env;
  std::optional<std::vector<types::Vtype>> vtypes;
};

// ---- the constructor's work --------------------------------------------------------------

using ValueColumns = tsl::ordered_map<std::string, std::vector<double>, core::internal::NameHash,
                                      core::internal::NameEq>;

bool value_error(const std::string& text) {
  raise(PyExc_ValueError, text);
  return false;
}

bool raise_error(const ZelkModelError& e) {
  error_to_exception(e);
  return false;
}

// Builds the solution from the converted arguments, step by step; every step returns false
// with the Python error set.
class Construction {
 public:
  explicit Construction(CtorArgs& a)
      : a_(a),
        n_(a.samples.size()),
        solution_(core::Solution::with_sense(a.sense.value_or(core::Sense::Minimize))) {
    solution_.set_timing(a.timing);
  }

  // nullptr with the error set.
  PyObject* run() {
    if (n_ == 0) return new_solution(std::move(solution_));
    if (!check_lengths() || !collect_names() || !fill_columns() || !type_columns() ||
        !add_columns() || !add_row_data() || !add_constraints() || !add_bounds() || !add_counts()) {
      return nullptr;
    }
    const Status aggregated = solution_.aggregate();
    if (!aggregated) return error_to_exception(aggregated.error());
    return new_solution(std::move(solution_));
  }

 private:
  bool check_lengths() {
    const std::size_t first = a_.samples.front().size();
    if (a_.vtypes && a_.vtypes->size() != first) {
      return value_error("The number of variables does not match the number of variable types.");
    }
    return list_fits(a_.counts, n_, kCountsLength) &&
           list_fits(a_.raw_energies, n_, kEnergiesLength) &&
           list_fits(a_.obj_values, n_, "obj_values length does not match number of samples.");
  }

  // The environment's variables in its order (twins included), else the first sample's keys.
  bool collect_names() {
    env_ = a_.env ? a_.env : context::peek();
    if (env_) {
      Result<std::vector<std::string>> names = environment_names(*env_);
      if (!names) return raise_error(names.error());
      names_ = std::move(*names);
    } else {
      for (const SampleDict::Entry& e : a_.samples.front().entries()) {
        Result<std::string> name = key_name(e.key);
        if (!name) return raise_error(name.error());
        names_.push_back(std::move(*name));
      }
    }
    for (const std::string& name : names_) columns_.try_emplace(name);
    return true;
  }

  bool fill_columns() {
    const std::size_t first = a_.samples.front().size();
    for (const SampleDict& sample : a_.samples) {
      if (sample.size() != first) return value_error("samples have different lengths.");
      for (const SampleDict::Entry& e : sample.entries()) {
        Result<std::string> name = key_name(e.key);
        if (!name) return raise_error(name.error());
        auto column = columns_.find(*name);
        if (column == columns_.end()) {
          return raise_error(ZelkModelError(ErrorKind::VariableNotExisting, std::move(*name)));
        }
        column.value().push_back(e.value);
      }
    }
    return true;
  }

  // By position from `vtypes` (a later position of a repeated name wins), else from the
  // environment, else the missing environment is raised.
  bool type_columns() {
    if (a_.vtypes) {
      const std::size_t n = std::min(a_.vtypes->size(), names_.size());
      for (std::size_t i = 0; i < n; ++i) types_[names_[i]] = (*a_.vtypes)[i];
      // Surplus environment variables would be left without a type.
      if (types_.size() != columns_.size()) {
        return value_error("The number of variables does not match the number of variable types.");
      }
      return true;
    }
    if (!env_) return context::current().has_value();
    for (const std::string& name : names_) {
      const Result<types::Vtype> vtype = env_->vtype_of(name);
      if (!vtype) return raise_error(vtype.error());
      types_[name] = *vtype;
    }
    return true;
  }

  // Every kept column must hold one value per sample: a sample that lacks a variable of the
  // environment, or names one variable twice (by name and by variable), would leave the
  // columns ragged.
  bool add_columns() {
    std::vector<core::Solution::ColumnSpec> specs;
    std::vector<std::vector<double>> values;
    for (auto it = columns_.begin(); it != columns_.end(); ++it) {
      const std::optional<core::ColKind> kind = core::column_kind(types_.at(it->first));
      if (!kind) continue;  // inverted twins have no column
      specs.push_back({it->first, *kind});
      values.push_back(std::move(it.value()));
    }
    Result<core::Solution> built = core::Solution::from_columns(specs, values, n_);
    if (!built) return raise_error(built.error());
    built->set_sense(solution_.sense());
    built->set_timing(solution_.timing());
    solution_ = std::move(*built);
    return true;
  }

  // The counts are put last (`set_counts`), right before aggregation, whose refusal of a
  // count total they take over.
  // Flags for rows (feasibility, results) need rows, which only columns make: samples that
  // give no column make none, and results kept for them could not be saved. Counts, raw
  // energies and objective values are kept whatever the columns, as for drawing from an
  // environment without variables, and they save and load unchanged.
  bool add_row_data() {
    solution_.set_raw_energies(std::move(a_.raw_energies));
    solution_.set_obj_values(std::move(a_.obj_values));
    if (!list_fits(a_.feasible, n_, "feasible length does not match number of samples.")) {
      return false;
    }
    if (a_.feasible && no_rows()) return value_error("feasible" + std::string(kNoRows));
    if (const Status set = solution_.set_feasible(std::move(a_.feasible)); !set) {
      return raise_error(set.error());
    }
    return true;
  }

  bool add_counts() {
    const Status set =
        solution_.set_counts(a_.counts ? std::move(*a_.counts) : std::vector<std::uint64_t>(n_, 1));
    return set || raise_error(set.error());
  }

  bool add_constraints() {
    if (!a_.constraints) return true;
    if (a_.constraints->size() != n_) {
      return value_error("constraints length does not match number of samples.");
    }
    core::ResultMap results;
    for (const NamedFlags& sample : *a_.constraints) {
      for (const auto& [name, flag] : sample) results[name].push_back(flag);
    }
    if (!results.empty() && no_rows()) return value_error("constraints" + std::string(kNoRows));
    // A constraint missing from some samples' dicts would leave its list short.
    for (const auto& [name, flags] : results) {
      if (flags.size() != n_) {
        return value_error("constraint '" + error::quote(name) + "' has results for " +
                           std::to_string(flags.size()) + " of " + std::to_string(n_) +
                           " samples.");
      }
    }
    const Status set = solution_.set_constraints(std::move(results));
    return set || raise_error(set.error());
  }

  bool add_bounds() {
    if (!a_.variables_bounds) return true;
    std::size_t i = 0;
    for (auto& [name, flags] : *a_.variables_bounds) {
      if (flags.size() != n_) {
        return value_error("variables_bounds at index '" + std::to_string(i) +
                           "' length does not match number of samples.");
      }
      if (no_rows()) {
        return value_error("variables_bounds at index '" + std::to_string(i) + "'" +
                           std::string(kNoRows));
      }
      if (const Status set = solution_.set_bound_results(name, std::move(flags)); !set) {
        return raise_error(set.error());
      }
      ++i;
    }
    return true;
  }

  static constexpr std::string_view kNoRows =
      " length does not match number of rows: the samples give no column.";

  // Whether the samples made no column, and so no row.
  [[nodiscard]] bool no_rows() const { return solution_.num_columns() == 0; }

  CtorArgs& a_;
  std::size_t n_;
  core::Solution solution_;
  std::optional<core::ArcEnv> env_;
  std::vector<std::string> names_;  // in order, repeats kept
  ValueColumns columns_;
  std::unordered_map<std::string, types::Vtype, core::internal::NameHash, core::internal::NameEq>
      types_;
};

using ConstraintsArg = SequenceOf<named_flags_item, "dict[str, bool]">;
using BoundResultsArg = Conv<bound_results_arg, "_BoundFlags">;

// Every argument but `samples` may be None.
constexpr auto kNew = constructor(
    "PySolution", arg<SampleDictsArg>("samples"), arg<OrNone<CountsArg>>("counts"),
    arg<OrNone<FloatsArg>>("raw_energies"), arg<OrNone<FloatsArg>>("obj_values"),
    arg<OrNone<BoolsArg>>("feasible"), arg<OrNone<ConstraintsArg>>("constraints"),
    arg<OrNone<BoundResultsArg>>("variables_bounds"), arg<OrNone<TimingArg>>("timing"),
    arg<OrNone<SenseArg>>("sense"), arg<OrNone<EnvArg>>("env"), arg<OrNone<VtypesArg>>("vtypes"));

PyObject* solution_new(PyTypeObject*, std::vector<SampleDict> samples,
                       std::optional<std::vector<std::uint64_t>> counts,
                       std::optional<std::vector<double>> raw_energies,
                       std::optional<std::vector<double>> obj_values,
                       std::optional<std::vector<bool>> feasible,
                       std::optional<std::vector<NamedFlags>> constraints,
                       std::optional<BoundResults> variables_bounds,
                       std::optional<core::Timing> timing, std::optional<core::Sense> sense,
                       std::optional<const core::ArcEnv*> env,
                       std::optional<std::vector<types::Vtype>> vtypes) {
  CtorArgs a{std::move(samples),
             std::move(counts),
             std::move(raw_energies),
             std::move(obj_values),
             std::move(feasible),
             std::move(constraints),
             std::move(variables_bounds),
             timing,
             sense,
             env ? std::optional<core::ArcEnv>(**env) : std::nullopt,
             std::move(vtypes)};
  return Construction(a).run();
}

// ---- length, indexing, iteration, equality -----------------------------------------------

Py_ssize_t solution_len(const SolutionCell& cell) {
  return static_cast<Py_ssize_t>(cell.read()->num_rows());
}

PyObject* solution_subscript(const SolutionCell& cell, PyObject* key) {
  PyRef index = PyRef::steal(index_of(key));
  // What the key's own `__index__` raised reaches the caller as itself.
  if (!index && pending_from_caller()) return nullptr;
  long long i = index ? PyLong_AsLongLong(index.get()) : -1;
  if (!index || (i == -1 && PyErr_Occurred())) {
    raise(PyExc_TypeError, "unsupported type for indexing");
    return nullptr;
  }
  if (i < 0) {
    return raise(PyExc_ValueError,
                 "Expected a non-negative number, received: " + std::to_string(i));
  }
  const bool exists = cell.read()->result(static_cast<std::size_t>(i)).has_value();
  if (!exists) return raise(PyExc_IndexError, "Index " + std::to_string(i) + " out of bounds");
  return new_result_view(cell, static_cast<std::uint64_t>(i));
}

PyObject* solution_iter(const SolutionCell& cell) { return new_result_iterator(cell); }

bool is_solution(PyObject* o) { return solution_cell(o) != nullptr; }

// The left lock first; a solution compared with itself is read twice, which is safe.
bool solutions_equal(const SolutionCell& mine, const SolutionCell& theirs) {
  const auto a = mine.read();
  const auto b = theirs.read();
  return *a == *b;
}

// ---- the class ---------------------------------------------------------------------------

PyType_Slot solution_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, solution_new>(),
    slot(Py_tp_dealloc, held_dealloc<SolutionCell>),
    slot(Py_mp_length, slot_entry<SolutionHold, solution_len>),
    slot(Py_mp_subscript, slot_entry<SolutionHold, solution_subscript>),
    slot(Py_tp_iter, slot_entry<SolutionHold, solution_iter>),
    slot(Py_tp_richcompare, equality_slot<SolutionHold, is_solution, solutions_equal>),
    slot(Py_tp_str, slot_entry<SolutionHold, solution_text>),
    slot(Py_tp_repr, slot_entry<SolutionHold, solution_debug_text>),
    {0, nullptr},
};

PyType_Spec solution_spec = {
    .name = "builtins.PySolution",
    .basicsize = sizeof(Held<SolutionCell>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = solution_slots,
};

constexpr std::array<BlockFn, 7> kBlocks = {
    solution_access_block,   solution_io_block,          solution_ser_block,
    solution_creation_block, solution_convenience_block, solution_modification_block,
    solution_filter_block,
};
TypeCell solution_cell_type{&solution_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* solution_type() { return solution_cell_type.get(); }

PyObject* new_solution(core::Solution solution) {
  return new_solution(SolutionCell::make(std::move(solution)));
}

PyObject* new_solution(SolutionCell cell) {
  return new_held<SolutionCell>(solution_type(), std::move(cell));
}

const SolutionCell* solution_cell(PyObject* o) {
  PyTypeObject* type = solution_type();
  if (type == nullptr || Py_TYPE(o) != type) return nullptr;
  return &as_held<SolutionCell>(o)->value;
}

}  // namespace zelkmodel::python
