// containers.hpp: building Python tuples and lists, and iterators over snapshots.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

/// A new tuple of `items` (new references, stolen); nullptr when one is nullptr or the tuple
/// cannot be made, every item released.
inline PyObject* tuple_of(std::initializer_list<PyObject*> items) {
  std::vector<PyRef> owned;
  owned.reserve(items.size());
  for (PyObject* o : items) owned.push_back(PyRef::steal(o));
  for (const PyRef& o : owned) {
    if (!o) return nullptr;
  }
  PyObject* t = PyTuple_New(std::ssize(owned));
  if (t == nullptr) return nullptr;
  for (std::size_t i = 0; i < owned.size(); ++i) {
    PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), owned[i].release());
  }
  return t;
}

/// A new list of `make(item)` (each a new reference, or nullptr with an error set) for every
/// item of `items`.
template <class Range, class Make>
PyObject* list_of(const Range& items, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(std::ssize(items)));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    PyObject* o = make(item);
    if (o == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), i++, o);
  }
  return list.release();
}

/// A new list of str, one for every text of `texts`.
inline PyObject* text_list(const std::vector<std::string>& texts) {
  return list_of(texts, py_text);
}

/// tp_iter of an iterator: the iterator itself.
inline PyObject* iterator_self(PyObject* self) { return Py_NewRef(self); }

namespace containers_detail {
template <class S>
PyObject* snapshot_step(S& s) {
  if (s.next >= s.size()) return nullptr;
  PyObject* item = s.item(s.next);
  if (item != nullptr) ++s.next;
  return item;
}
}  // namespace containers_detail

/// tp_iternext of an iterator object whose layout is `Held<S>`, over a snapshot taken when it
/// was made. `S` has `next` (the index of the next item), `size()` and `item(i)` (a new
/// reference, or nullptr with an error set). Advancing holds the iterator exclusively; a
/// failed step does not advance, so it can be retried; nullptr without an error ends the
/// iteration, for good once exhausted.
template <class S>
inline constexpr auto snapshot_next =
    slot_entry<ExclusiveHold<S>, &containers_detail::snapshot_step<S>>;

}  // namespace zelkmodel::python
