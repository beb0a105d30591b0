// native_class.hpp: what the classes of the built-in analyses and transformation passes
// share. Each object owns one native pass of base `Base` (AnalysisPass or
// TransformationPass), made by the constructor and never changed afterwards, read under a
// shared hold. None of the classes can be subclassed, so a constructor's type is always
// exactly its class.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "transform/cache.hpp"

namespace zelkmodel::python {

template <class Base>
struct NativePassClass {
  using Box = std::unique_ptr<Base>;
  using Hold = SharedHold<Box>;

  static constexpr auto kName = property<Hold>("name").returns("str");
  static PyObject* name(const Box& p) { return result_to_py(p->name(), py_text); }

  static constexpr auto kRequires = property<Hold>("requires").returns("list[str]");
  static PyObject* requirements(const Box& p) { return result_to_py(p->requirements(), text_list); }

  /// A new object of `type` owning `P(args...)`, or nullptr with an exception set.
  template <class P, class... Args>
  static PyObject* make(PyTypeObject* type, Args&&... args) {
    return new_held<Box>(type, std::make_unique<P>(std::forward<Args>(args)...));
  }

  /// The constructor body of a class whose pass takes no settings.
  template <class P>
  static PyObject* make_plain(PyTypeObject* type) {
    return make<P>(type);
  }

  /// The slots of a class whose constructor `New` has the body `Make`, with the members of
  /// its kind.
  template <const auto& New, auto Make, PyMethodDef* Methods, PyGetSetDef* GetSet>
  static inline PyType_Slot slots[] = {
      doc_slot<New>(),          new_slot<New, Make>(),  slot(Py_tp_dealloc, held_dealloc<Box>),
      {Py_tp_methods, Methods}, {Py_tp_getset, GetSet}, {0, nullptr},
  };

  static constexpr PyType_Spec spec(const char* name, PyType_Slot* slots) {
    return {.name = name,
            .basicsize = sizeof(Held<Box>),
            .itemsize = 0,
            .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
            .slots = slots};
  }

  /// The native pass of `o` when it is exactly an instance of one of the classes of `cells`
  /// (borrowed), else nullptr (nothing raised).
  static const Base* of(std::span<TypeCell> cells, PyObject* o) {
    return of_exact_type(cells, o) ? as_held<Box>(o)->value.get() : nullptr;
  }
};

/// One type cell for each type description, in order.
template <std::size_t N>
std::array<TypeCell, N> cells_of(std::array<PyType_Spec, N>& specs) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<TypeCell, N>{TypeCell(&specs[I])...};
  }(std::make_index_sequence<N>());
}

}  // namespace zelkmodel::python
