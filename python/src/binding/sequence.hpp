// sequence.hpp: converting sequence arguments.
#pragma once

#include <Python.h>

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/caller_code.hpp"
#include "binding/converter.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

/// Whether `o` may stand for a sequence argument: it passes the interpreter's sequence check
/// and is no `str` (a text would otherwise be split into characters). false with TypeError
/// set otherwise.
bool check_sequence(PyObject* o);

/// The length of a sequence as a capacity hint: 0 when it cannot be taken (nothing is left
/// pending; a fatal error of `__len__` is kept, see `exception_kept`), and capped, so that a
/// lying `__len__` cannot claim the memory up front.
[[nodiscard]] std::size_t sequence_capacity_hint(PyObject* o);

/// A sequence argument converted element by element, in iteration order: `convert(item)`
/// returns `std::optional<T>`, nullopt with an exception set to reject the item. The first
/// failure ends the conversion; a TypeError is raised again as "argument '{param}': {}".
template <class T, class Convert>
  requires std::same_as<std::invoke_result_t<Convert&, PyObject*>, std::optional<T>>
std::optional<std::vector<T>> sequence_arg(const char* param, PyObject* o, Convert&& convert) {
  if (!check_sequence(o)) return rewrap_type_error(param), std::nullopt;
  std::vector<T> out;
  out.reserve(sequence_capacity_hint(o));
  if (exception_kept()) return std::nullopt;
  PyRef it = PyRef::steal(iter_of(o));
  if (!it) return rewrap_type_error(param), std::nullopt;
  CallerItems items(it.get());
  while (PyRef item = PyRef::steal(items.next())) {
    std::optional<T> value = convert(item.get());
    if (!value) return rewrap_type_error(param), std::nullopt;
    out.push_back(std::move(*value));
  }
  if (PyErr_Occurred()) return rewrap_type_error(param), std::nullopt;
  return out;
}

/// The converter of a sequence argument whose items `Item` converts (`sequence_arg`); the
/// body receives the vector. `A` is the annotation of one item: the stubs take any
/// `Sequence` of it, as the conversion does (a list, a tuple, ...).
template <auto Item, AnnotationText A>
struct SequenceOf {
  using Value = std::vector<typename std::invoke_result_t<decltype(Item), PyObject*>::value_type>;
  static constexpr const char* kItemAnnotation = A.text;
  static constexpr const char* kAnnotation =
      kJoinedText<annotation_part::kSequence, kItemAnnotation, annotation_part::kClose>.data();
  static std::optional<Value> convert(PyObject* o, const char* param) {
    return sequence_arg<typename Value::value_type>(param, o, Item);
  }
};

}  // namespace zelkmodel::python
