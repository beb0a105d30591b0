// The shared rules of solution creation: sample keys and dicts, typed pushes, the
// environment and sense of the static creation methods, and their argument converters.
#include "sol/utils.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "environment/environment.hpp"
#include "types/enums.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {

// ---- sample keys and dictionaries ---------------------------------------------------------

std::optional<VarKey> var_key(PyObject* o) {
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) return std::nullopt;
    return VarKey(std::string(data, static_cast<std::size_t>(size)));
  }
  if (const core::VarRef* var = variable_ref(o)) return VarKey(*var);
  raise(PyExc_TypeError, "keys have to be 'str' or 'Variable'");
  return std::nullopt;
}

Result<std::string> key_name(const VarKey& key) {
  if (const std::string* name = std::get_if<std::string>(&key)) return *name;
  return std::get<core::VarRef>(key).name();
}

void SampleDict::insert(VarKey key, double value) {
  if (std::string* name = std::get_if<std::string>(&key)) {
    const auto [it, added] = names_.try_emplace(*name, entries_.size());
    if (!added) {
      entries_[it->second].value = value;
      return;
    }
  } else {
    // Variables are indexed by id: equal references have equal ids.
    const core::VarRef& var = std::get<core::VarRef>(key);
    const auto [first, last] = vars_.equal_range(var.id());
    for (auto it = first; it != last; ++it) {
      if (var == std::get<core::VarRef>(entries_[it->second].key)) {
        entries_[it->second].value = value;
        return;
      }
    }
    vars_.emplace(var.id(), entries_.size());
  }
  entries_.push_back({std::move(key), value});
}

std::optional<SampleDict> SampleDict::from_python(PyObject* o) {
  if (!PyDict_Check(o)) return cast_error(o, "PyDict"), std::nullopt;
  SampleDict out;
  out.entries_.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(o, &pos, &key, &value)) {
    // A value's float conversion runs Python code that may change the dict: keep the pair.
    const PyRef k = PyRef::borrow(key);
    const PyRef v = PyRef::borrow(value);
    std::optional<VarKey> var = var_key(k.get());
    if (!var) return std::nullopt;
    const double x = double_of(v.get());
    if (x == -1.0 && PyErr_Occurred()) return std::nullopt;
    out.insert(std::move(*var), x);
  }
  return out;
}

// ---- environment, sense and model --------------------------------------------------------

bool check_model_exclusive(bool env_given, bool model_given, bool sense_given) {
  if (env_given && model_given) {
    raise(PyExc_ValueError, "either `env` or `model` has to be `None`");
    return false;
  }
  if (sense_given && model_given) {
    raise(PyExc_ValueError, "either `sense` or `model` has to be `None`");
    return false;
  }
  return true;
}

std::optional<core::ArcEnv> resolve_environment(const core::ArcEnv* env,
                                                const PyModelContent* model) {
  if (model != nullptr) return model->model.read()->env();
  if (env != nullptr) return *env;
  return context::current();
}

core::Sense resolve_sense(std::optional<core::Sense> sense, const PyModelContent* model) {
  if (sense) return *sense;
  if (model != nullptr) return model->model.read()->sense;
  return core::Sense::Minimize;
}

Result<std::vector<std::string>> environment_names(const core::ArcEnv& env) {
  std::vector<std::string> names;
  for (const core::VarRef& var : env.vars()) {
    Result<std::string> name = var.name();
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

ZelkModelError unexpected_variable(ZelkModelError error) {
  if (error.kind() != ErrorKind::VariableNotExisting) return error;
  // The message is shown already, a name or words around one: kept as it stands.
  return ZelkModelError(ErrorKind::SampleUnexpectedVariable,
                        error::Worded{std::string(error.message())});
}

// ---- sequence items -----------------------------------------------------------------------

std::optional<std::uint64_t> u64_item(PyObject* o) {
  PyRef index = PyRef::steal(index_of(o));
  if (!index) return std::nullopt;
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

std::optional<double> f64_item(PyObject* o) {
  const double v = double_of(o);
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

std::optional<bool> bool_item(PyObject* o) {
  if (!PyBool_Check(o)) return cast_error(o, "PyBool"), std::nullopt;
  return o == Py_True;
}

std::optional<types::Vtype> vtype_item(PyObject* o) {
  const std::optional<std::uint8_t> v = enum_value(EnumId::Vtype, o);
  if (!v) return cast_error(o, "PyVtype"), std::nullopt;
  return static_cast<types::Vtype>(*v);
}

}  // namespace zelkmodel::python
