// The static creation methods of PySolution: from sample dicts, NumPy sample matrices,
// bit-string counts, random draws and other solutions.
//
// Each reads its arguments in parameter order (a model as a private copy), then settles the
// environment and sense (sol/utils.hpp) and hands the sample data to a core constructor.
// Every column of a new solution must end up with one value per row: input that would leave
// them ragged (a sample lacking a variable, a name given twice, a matrix that misses a
// variable) or drop data (more matrix columns than names) is refused with
// `SampleIncorrectLength`, and counts or energies of the wrong length with ValueError.
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "sol/utils.hpp"
#include "timer/timing.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/model.hpp"

namespace zelkmodel::python {
namespace {

// ---- arguments ----------------------------------------------------------------------------

// Where a new solution takes its columns and sense from.
struct Origin {
  std::optional<core::ArcEnv> env;
  std::optional<PyModelContent> model;  // a private copy
  std::optional<core::Sense> sense;

  [[nodiscard]] const PyModelContent* model_ptr() const { return model ? &*model : nullptr; }
};

// The converters of the arguments every creation method shares (each may be None).
using OptEnv = OrNone<EnvArg>;
using OptModel = OrNone<ModelCopyArg>;
using OptSense = OrNone<SenseArg>;
using OptTiming = OrNone<TimingArg>;
using OptCounts = OrNone<CountsArg>;
using OptEnergies = OrNone<FloatsArg>;

// Their parameters, described for the stubs.
constexpr auto kEnvParam =
    arg<OptEnv>("env").about("the columns' environment; None: the model's, else the active one");
// What `model` is used for differs between the creators: each says it.
consteval auto model_param(const char* about) { return arg<OptModel>("model").about(about); }
constexpr auto kModelEvaluatesParam = model_param(
    "evaluate the samples against this model, whose environment and sense they take; None: "
    "no evaluation");
constexpr auto kTimingParam = arg<OptTiming>("timing").about("the run's timing, kept with it");
constexpr auto kSenseParam =
    arg<OptSense>("sense").about("the samples' sense; None: the model's, else Min");
constexpr auto kCountsParam =
    arg<OptCounts>("counts").about("how often each sample was drawn; None: once each");
constexpr auto kEnergiesParam = arg<OptEnergies>("energies").about("each sample's raw energy");

Origin origin_of(std::optional<const core::ArcEnv*> env, std::optional<PyModelContent> model,
                 std::optional<core::Sense> sense) {
  return Origin{env ? std::optional<core::ArcEnv>(**env) : std::nullopt, std::move(model), sense};
}

// ---- the shared work ----------------------------------------------------------------------

struct Settled {
  core::ArcEnv env;
  core::Sense sense;
};

// The shared refusals, then the environment and the sense; nullopt with the error set.
std::optional<Settled> settle(const Origin& origin) {
  if (!check_model_exclusive(origin.env.has_value(), origin.model.has_value(),
                             origin.sense.has_value())) {
    return std::nullopt;
  }
  std::optional<core::ArcEnv> env =
      resolve_environment(origin.env ? &*origin.env : nullptr, origin.model_ptr());
  if (!env) return std::nullopt;
  return Settled{std::move(*env), resolve_sense(origin.sense, origin.model_ptr())};
}

PyObject* creation_error(ZelkModelError error) {
  return error_to_exception(unexpected_variable(std::move(error)));
}

// `s` with the sense, timing, counts (ones by default) and raw energies of a new solution,
// or the refusal of the counts.
Result<core::Solution> with_row_data(core::Solution s, core::Sense sense,
                                     const std::optional<core::Timing>& timing,
                                     std::optional<std::vector<std::uint64_t>> counts,
                                     std::optional<std::vector<double>> energies,
                                     std::size_t rows) {
  s.set_sense(sense);
  s.set_timing(timing);
  Status set = s.set_counts(counts ? std::move(*counts) : std::vector<std::uint64_t>(rows, 1));
  if (!set) return std::unexpected(std::move(set.error()));
  s.set_raw_energies(std::move(energies));
  return s;
}

// Aggregates `s`, evaluates it against the model copy when one is given, and hands it to
// Python.
PyObject* finish(Result<core::Solution> built, const PyModelContent* model) {
  if (!built) return creation_error(std::move(built.error()));
  core::Solution s = std::move(*built);
  if (const Status aggregated = s.aggregate(); !aggregated) {
    return creation_error(aggregated.error());
  }
  if (model != nullptr) {
    Result<core::Solution> evaluated = [&] {
      const auto m = model->model.read();
      return m->evaluate_solution(s);
    }();
    if (!evaluated) return creation_error(std::move(evaluated.error()));
    s = std::move(*evaluated);
  }
  return new_solution(std::move(s));
}

// ---- from_dict, from_dicts ----------------------------------------------------------------

struct DictArgs {
  std::vector<SampleDict> data;
  Origin origin;
  std::optional<core::Timing> timing;
  std::optional<std::vector<std::uint64_t>> counts;
  std::optional<std::vector<double>> energies;
};

// The values of each dict gathered per column, in the order they come. A value that does not
// fit its column is reported before any later error, as if each were pushed as it comes.
class DictColumns {
 public:
  explicit DictColumns(std::vector<core::Solution::ColumnSpec> specs)
      : specs_(std::move(specs)), values_(specs_.size()) {
    for (std::size_t i = 0; i < specs_.size(); ++i) index_.emplace(specs_[i].name, i);
  }

  // Takes the values of `sample`, or fails with the first error by the rules above.
  Status take(const SampleDict& sample) {
    for (const SampleDict::Entry& e : sample.entries()) {
      Result<std::string> name = key_name(e.key);
      if (!name) return refuse(std::move(name.error()));
      const auto it = index_.find(*name);
      if (it == index_.end()) {
        return refuse(ZelkModelError(ErrorKind::SampleUnexpectedVariable, std::move(*name)));
      }
      values_[it->second].push_back(e.value);
    }
    return {};
  }

  // `error`, unless a value taken so far does not fit its column.
  [[nodiscard]] Status refuse(ZelkModelError error) const {
    if (!all_fit()) return fail(ErrorKind::SampleIncompatibleVtype);
    return std::unexpected(std::move(error));
  }

  // The columns, each of which must have one value per row.
  [[nodiscard]] Result<core::Solution> build(std::size_t rows) const {
    if (!all_fit()) return fail(ErrorKind::SampleIncompatibleVtype);
    return core::Solution::from_columns(specs_, values_, rows);
  }

 private:
  [[nodiscard]] bool all_fit() const {
    for (std::size_t i = 0; i < specs_.size(); ++i) {
      if (!core::Solution::values_fit(specs_[i].kind, values_[i])) return false;
    }
    return true;
  }

  std::vector<core::Solution::ColumnSpec> specs_;
  std::unordered_map<std::string, std::size_t, core::internal::NameHash, core::internal::NameEq>
      index_;
  std::vector<std::vector<double>> values_;
};

// One row per dict, each naming every column once; nullptr with the error set.
PyObject* build_from_dicts(DictArgs& a) {
  const std::optional<Settled> settled = settle(a.origin);
  if (!settled) return nullptr;
  if (a.data.empty()) return new_solution(core::Solution::with_sense(settled->sense));
  const std::size_t n = a.data.size();
  if (!list_fits(a.counts, n, kCountsLength) || !list_fits(a.energies, n, kEnergiesLength)) {
    return nullptr;
  }
  Result<std::vector<core::Solution::ColumnSpec>> specs =
      core::Solution::column_specs(settled->env);
  if (!specs) return creation_error(std::move(specs.error()));
  DictColumns columns(std::move(*specs));
  const std::size_t first = a.data.front().size();
  for (const SampleDict& sample : a.data) {
    if (sample.size() != first) {
      const Status refused = columns.refuse(ZelkModelError(
          ErrorKind::SampleIncorrectLength,
          "expected " + std::to_string(first) + ", is " + std::to_string(sample.size())));
      return creation_error(refused.error());
    }
    if (const Status taken = columns.take(sample); !taken) return creation_error(taken.error());
  }
  Result<core::Solution> s = columns.build(n);
  if (!s) return creation_error(std::move(s.error()));
  return finish(with_row_data(std::move(*s), settled->sense, a.timing, std::move(a.counts),
                              std::move(a.energies), n),
                a.origin.model_ptr());
}

constexpr auto kFromDict =
    static_method(
        "from_dict",
        arg<Rewrapped<SampleDict::from_python, "_Sample">>("data").about(
            "one sample: a value per variable or name"),
        kEnvParam,
        model_param("evaluate the sample against this model, whose environment and sense it "
                    "takes; None: no evaluation"),
        kTimingParam, arg<OrNone<CountArg>>("counts").about("how often it was drawn; None: once"),
        kSenseParam, arg<OrNone<F64>>("energy").about("its raw energy"))
        .returns("PySolution");
PyObject* solution_from_dict(SampleDict data, std::optional<const core::ArcEnv*> env,
                             std::optional<PyModelContent> model,
                             std::optional<core::Timing> timing, std::optional<std::uint64_t> count,
                             std::optional<core::Sense> sense, std::optional<double> energy) {
  DictArgs a;
  a.data.push_back(std::move(data));
  a.origin = origin_of(env, std::move(model), sense);
  a.timing = timing;
  if (count) a.counts = std::vector<std::uint64_t>{*count};
  if (energy) a.energies = std::vector<double>{*energy};
  return build_from_dicts(a);
}

constexpr auto kFromDicts =
    static_method("from_dicts", arg<SampleDictsArg>("data").about("the samples, one dict each"),
                  kEnvParam, kModelEvaluatesParam, kTimingParam, kCountsParam, kSenseParam,
                  kEnergiesParam)
        .returns("PySolution");
PyObject* solution_from_dicts(std::vector<SampleDict> data, std::optional<const core::ArcEnv*> env,
                              std::optional<PyModelContent> model,
                              std::optional<core::Timing> timing,
                              std::optional<std::vector<std::uint64_t>> counts,
                              std::optional<core::Sense> sense,
                              std::optional<std::vector<double>> energies) {
  DictArgs a;
  a.data = std::move(data);
  a.origin = origin_of(env, std::move(model), sense);
  a.timing = timing;
  a.counts = std::move(counts);
  a.energies = std::move(energies);
  return build_from_dicts(a);
}

// ---- from_arrays --------------------------------------------------------------------------

struct ArraysArgs {
  PyObject* matrix = nullptr;  // borrowed from the call's arguments, read in place
  std::optional<std::vector<VarKey>> variables;
  Origin origin;
  std::optional<core::Timing> timing;
  std::optional<std::vector<std::uint64_t>> counts;
  std::optional<std::vector<double>> energies;
};

// The column names: the given keys' names, else the environment's variables.
Result<std::vector<std::string>> column_names(const ArraysArgs& a, const core::ArcEnv& env) {
  if (!a.variables) return environment_names(env);
  std::vector<std::string> names;
  names.reserve(a.variables->size());
  for (const VarKey& key : *a.variables) {
    Result<std::string> name = key_name(key);
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

// Matrix column i fills the column of the i-th name, for as many as both have; a matrix with
// more columns than names is refused. The matrix is read in place: from here on no Python
// code runs that could change it.
PyObject* build_from_arrays(ArraysArgs& a) {
  const std::optional<Settled> settled = settle(a.origin);
  if (!settled) return nullptr;
  const numpy::MatrixRef m = numpy::matrix_ref(a.matrix);
  if (!list_fits(a.counts, m.rows, kCountsLength) ||
      !list_fits(a.energies, m.rows, kEnergiesLength)) {
    return nullptr;
  }
  const Result<std::vector<std::string>> names = column_names(a, settled->env);
  if (!names) return creation_error(names.error());
  if (m.cols > names->size()) {  // columns no name pairs with would be dropped unread
    return creation_error(ZelkModelError(ErrorKind::SampleIncorrectLength,
                                         "data has " + std::to_string(m.cols) +
                                             " columns, more than the " +
                                             std::to_string(names->size()) + " variable names"));
  }
  const Result<std::vector<core::Solution::ColumnSpec>> specs =
      core::Solution::column_specs(settled->env);
  if (!specs) return creation_error(specs.error());
  Result<core::Solution> s = core::Solution::from_rows(
      *specs, *names, core::FloatTable{m.data, m.rows, m.cols, m.row_stride, m.col_stride});
  if (!s) return creation_error(std::move(s.error()));
  return finish(with_row_data(std::move(*s), settled->sense, a.timing, std::move(a.counts),
                              std::move(a.energies), m.rows),
                nullptr);  // the model gives environment and sense only
}

// A 2-d float64 array, read in place.
std::optional<PyObject*> float_matrix(PyObject* o) {
  if (!numpy::check_array(o, numpy::Dtype::Float64, 2)) return std::nullopt;
  return o;
}

constexpr auto kFromArrays =
    static_method(
        "from_arrays",
        arg<Rewrapped<float_matrix, "numpy.typing.NDArray[numpy.float64]">>("data").about(
            "the samples, a row each, a column per entry of `variables`"),
        arg<OrNone<SequenceOf<var_key, "str | PyVariable">>>("variables")
            .about("the variable or name of each column; None: the environment's variables"),
        kEnvParam,
        model_param("take the environment and the sense from this model; the samples are not "
                    "evaluated (model.evaluate does that)"),
        kTimingParam, kCountsParam, kSenseParam, kEnergiesParam)
        .returns("PySolution");
PyObject* solution_from_arrays(PyObject* data, std::optional<std::vector<VarKey>> variables,
                               std::optional<const core::ArcEnv*> env,
                               std::optional<PyModelContent> model,
                               std::optional<core::Timing> timing,
                               std::optional<std::vector<std::uint64_t>> counts,
                               std::optional<core::Sense> sense,
                               std::optional<std::vector<double>> energies) {
  ArraysArgs a;
  a.matrix = data;
  a.variables = std::move(variables);
  a.origin = origin_of(env, std::move(model), sense);
  a.timing = timing;
  a.counts = std::move(counts);
  a.energies = std::move(energies);
  return build_from_arrays(a);
}

// ---- from_counts --------------------------------------------------------------------------

using BitCounts = std::vector<core::Solution::BitCount>;

struct CountsArgs {
  BitCounts data;
  Origin origin;
  std::optional<core::Timing> timing;
  std::string bit_order;
  std::optional<std::vector<double>> energies;
  std::optional<std::vector<std::string>> var_order;
};

// A dict of bit string to count, in dict order.
std::optional<BitCounts> bit_counts_arg(const char* param, PyObject* o) {
  if (!PyDict_Check(o)) return wrong_arg(param, o, "PyDict"), std::nullopt;
  BitCounts out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(o, &pos, &key, &value)) {
    const PyRef k = PyRef::borrow(key);  // `__index__` of a value may change the dict
    const PyRef v = PyRef::borrow(value);
    std::optional<std::string> bits = str_item(k.get());
    if (!bits) return rewrap_type_error(param), std::nullopt;
    const std::optional<std::uint64_t> count = CountArg::convert(v.get(), param);
    if (!count) return std::nullopt;
    out.emplace_back(std::move(*bits), *count);
  }
  return out;
}

PyObject* build_from_counts(CountsArgs& a) {
  const std::optional<Settled> settled = settle(a.origin);
  if (!settled) return nullptr;
  if (!list_fits(a.energies, a.data.size(), kEnergiesLength)) return nullptr;
  std::vector<std::string> order;
  if (a.var_order) {
    order = std::move(*a.var_order);
  } else {
    Result<std::vector<std::string>> names = environment_names(settled->env);
    if (!names) return creation_error(std::move(names.error()));
    order = std::move(*names);
  }
  Result<core::Solution> s =
      core::Solution::from_bit_counts(settled->env, order, a.bit_order, a.data);
  if (!s) return creation_error(std::move(s.error()));
  s->set_sense(settled->sense);
  s->set_timing(a.timing);
  s->set_raw_energies(std::move(a.energies));
  return finish(std::move(*s), a.origin.model_ptr());
}

constexpr auto kFromCounts =
    static_method(
        "from_counts",
        arg<Conv<bit_counts_arg, "_BitCounts">>("data").about(
            "bit strings, each with how often it was drawn"),
        kEnvParam, kModelEvaluatesParam, kTimingParam, kSenseParam,
        arg<Str>("bit_order")
            .about(
                "\"LTR\": the first character is the first variable's bit; \"RTL\": the last is"),
        kEnergiesParam,
        arg<OrNone<SequenceOf<str_item, "str">>>("var_order")
            .about("the variables of the characters, in reading order; None: the environment's"))
        .returns("PySolution");
PyObject* solution_from_counts(BitCounts data, std::optional<const core::ArcEnv*> env,
                               std::optional<PyModelContent> model,
                               std::optional<core::Timing> timing, std::optional<core::Sense> sense,
                               std::string_view bit_order,
                               std::optional<std::vector<double>> energies,
                               std::optional<std::vector<std::string>> var_order) {
  CountsArgs a;
  a.data = std::move(data);
  a.origin = origin_of(env, std::move(model), sense);
  a.timing = timing;
  a.bit_order = std::string(bit_order);
  a.energies = std::move(energies);
  a.var_order = std::move(var_order);
  return build_from_counts(a);
}

// ---- from_random --------------------------------------------------------------------------

struct RandomArgs {
  std::uint64_t n_samples = 0;
  std::optional<std::uint64_t> seed;
  Origin origin;
};

PyObject* build_from_random(const RandomArgs& a) {
  const Origin& o = a.origin;
  if (!check_model_exclusive(o.env.has_value(), o.model.has_value(), o.sense.has_value())) {
    return nullptr;
  }
  const std::size_t n = static_cast<std::size_t>(a.n_samples);
  std::optional<core::ArcEnv> env;
  if (!o.model) {
    env = resolve_environment(o.env ? &*o.env : nullptr, nullptr);
    if (!env) return nullptr;
  }
  Result<core::Solution> drawn = [&] {
    if (!o.model) return core::Solution::from_random(n, a.seed, *env, o.sense);
    const auto m = o.model->model.read();
    return core::Solution::from_random(n, a.seed, *m);
  }();
  if (!drawn) return creation_error(std::move(drawn.error()));
  return new_solution(std::move(*drawn));
}

constexpr auto kFromRandom =
    static_method("from_random", arg<CountArg>("n_samples").about("the number of samples drawn"),
                  arg<OrNone<CountArg>>("seed").about("the random seed; None: a fresh one"),
                  kEnvParam,
                  model_param("draw over this model's environment and evaluate the samples "
                              "against it; they take its sense; None: no evaluation"),
                  kSenseParam)
        .returns("PySolution");
PyObject* solution_from_random(std::uint64_t n_samples, std::optional<std::uint64_t> seed,
                               std::optional<const core::ArcEnv*> env,
                               std::optional<PyModelContent> model,
                               std::optional<core::Sense> sense) {
  return build_from_random(RandomArgs{n_samples, seed, origin_of(env, std::move(model), sense)});
}

// ---- from_many ----------------------------------------------------------------------------

struct ManyArgs {
  std::vector<SolutionCell> solutions;
  std::optional<PyModelContent> model;
};

// Errors pass unchanged: the merge reports no missing variable of its own.
PyObject* build_from_many(const ManyArgs& a) {
  std::vector<core::Solution> copies;
  copies.reserve(a.solutions.size());
  // One lock at a time: a list may name one solution twice.
  for (const SolutionCell& cell : a.solutions) copies.push_back(*cell.read());
  Result<core::Solution> merged = [&] {
    if (!a.model) return core::Solution::merge_many(copies);
    const auto m = a.model->model.read();
    return core::Solution::merge_many(copies, *m);
  }();
  if (!merged) return error_to_exception(merged.error());
  return new_solution(std::move(*merged));
}

constexpr auto kFromMany =
    static_method(
        "from_many",
        arg<SequenceOf<SolutionArg::item, "PySolution">>("solutions")
            .about("solutions of one sense, joined and aggregated"),
        model_param("evaluate the joined solution against this model; None: no evaluation"))
        .returns("PySolution");
PyObject* solution_from_many(std::vector<SolutionCell> solutions,
                             std::optional<PyModelContent> model) {
  return build_from_many(ManyArgs{std::move(solutions), std::move(model)});
}

// ---- the table ----------------------------------------------------------------------------

PyMethodDef creation_methods[] = {
    def<kFromDict, solution_from_dict>(),     def<kFromDicts, solution_from_dicts>(),
    def<kFromArrays, solution_from_arrays>(), def<kFromCounts, solution_from_counts>(),
    def<kFromRandom, solution_from_random>(), def<kFromMany, solution_from_many>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_creation_block() { return {creation_methods, nullptr}; }

}  // namespace zelkmodel::python
