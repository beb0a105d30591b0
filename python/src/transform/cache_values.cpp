/*
 * Converts cached analysis elements to Python objects and back. Toward Python, std::visit picks
 * the to_py overload for the alternative the element holds. From Python, cache_element_from_py
 * tries the info classes first, then a sequence of str, and last keeps the object itself. Both
 * directions rely on the constructors and accessors of transform/info.hpp, so an info object read
 * back gives a copy of the same element.
 */
#include "transform/cache_values.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/caller_code.hpp"
#include "binding/containers.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "model/specs.hpp"
#include "transform/info.hpp"
#include "transform/py_object.hpp"

namespace zelkmodel::python {
namespace {

PyObject* to_py(const transform::IfElseInfo& e) { return new_if_else_info(e); }
PyObject* to_py(const transform::MaxBias& e) { return new_max_bias(e); }
// Taken by value so that one overload serves both visitors: a const element is copied into the
// parameter, an expiring one is moved.
PyObject* to_py(transform::BinarySpinInfo e) { return new_binary_spin_info(std::move(e)); }
PyObject* to_py(const transform::MinConstraintValues& e) { return new_min_constraint_values(e); }
PyObject* to_py(const types::Specs& e) { return new_model_specs(e); }
PyObject* to_py(const transform::SlackVariables& e) { return list_of(e.names, py_text); }
PyObject* to_py(transform::IntegerToBinaryInfo e) {
  return new_integer_to_binary_info(std::move(e));
}
PyObject* to_py(const transform::OpaqueObject& e) {
  PyObject* o = py_object_of(e);
  if (o == nullptr) {
    raise(PyExc_RuntimeError, "the cached object is not a Python object");
    return nullptr;
  }
  return Py_NewRef(o);
}

// The texts of a sequence whose items are all str, else nullopt (nothing left pending; a
// fatal error of the iteration is kept).
std::optional<std::vector<std::string>> all_texts(PyObject* o) {
  // A str is itself a sequence of str, so without this test "ab" would turn into the two names "a"
  // and "b".
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  const PyRef it = PyRef::steal(iter_of(o));
  std::vector<std::string> names;
  CallerItems items(it.get());
  while (const PyRef item = PyRef::steal(items.next())) {
    if (!PyUnicode_Check(item.get())) return std::nullopt;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(item.get(), &size);
    // A str with a lone surrogate has no UTF-8 form; the exception this leaves is dealt with after
    // the loop.
    if (data == nullptr) break;
    names.emplace_back(data, static_cast<std::size_t>(size));
  }
  // The loop ends the same way on exhaustion and on failure, so only the pending exception tells
  // them apart.
  if (!it || PyErr_Occurred()) {
    clear_unless_fatal();
    return std::nullopt;
  }
  return names;
}

}  // namespace

PyObject* cache_element_to_py(const transform::AnalysisCacheElement& element) {
  return std::visit([](const auto& e) { return to_py(e); }, element);
}

PyObject* cache_element_to_py(transform::AnalysisCacheElement&& element) {
  return std::visit([](auto&& e) { return to_py(std::move(e)); }, std::move(element));
}

std::optional<transform::AnalysisCacheElement> cache_element_from_py(PyRef object) {
  PyObject* o = object.get();
  if (const auto* e = max_bias_of(o)) return *e;
  if (const auto* e = binary_spin_info_of(o)) return *e;
  if (const auto* e = if_else_info_of(o)) return *e;
  if (const auto* e = min_constraint_values_of(o)) return *e;
  if (const types::Specs* e = model_specs(o)) return *e;
  if (const auto* e = integer_to_binary_info_of(o)) return *e;
  // An empty list or tuple also lands here, as slack variables with no names.
  if (std::optional<std::vector<std::string>> names = all_texts(o)) {
    return transform::SlackVariables{std::move(*names)};
  }
  // all_texts answers nullopt both for an unsuitable object and for a fatal exception; only the
  // first may fall through to keeping the object.
  if (exception_kept()) return std::nullopt;
  return py_object_ref(std::move(object));
}

}  // namespace zelkmodel::python
