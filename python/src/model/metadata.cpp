// The class PyModelMetadata and the shared metadata handle.
#include "model/metadata.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/hold.hpp"
#include "binding/interpreter_exit.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::python {

MetadataHandle MetadataHandle::make() {
  PyObject* store = PyDict_New();
  if (store == nullptr) throw PythonErrorSet{};
  return MetadataHandle(store);
}

MetadataHandle MetadataHandle::from_object(PyObject* store) {
  if (store == nullptr || !PyDict_CheckExact(store)) {
    error::internal_fault("a metadata store must be an exact dict");
  }
  return MetadataHandle(Py_NewRef(store));
}

namespace {

using MetaHold = SharedHold<MetadataHandle>;

MetadataHandle& handle_of(PyObject* self) { return as_held<MetadataHandle>(self)->value; }

// The receiver of a change: the object held exclusively, and the value the change replaced,
// released last, after the hold, since its finaliser may run Python code that reaches this
// very object.
class MetaChange {
 public:
  struct Access {
    const MetadataHandle& handle;
    PyRef& replaced;
  };
  explicit MetaChange(PyObject* self) noexcept : hold_(self) {}
  explicit operator bool() const noexcept { return static_cast<bool>(hold_); }
  [[nodiscard]] Access operator*() const noexcept { return {*hold_, replaced_}; }
  static PyObject* refused() { return ExclusiveHold<MetadataHandle>::refused(); }

 private:
  mutable PyRef replaced_;  // declared first: released after the hold
  ExclusiveHold<MetadataHandle> hold_;
};

// The dict of a held object, or nullptr with RuntimeError once the collector has cleared the
// object (only code run by the collection itself could still reach it then).
PyObject* store_of(const MetadataHandle& h) {
  if (h.object() == nullptr) {
    raise(PyExc_RuntimeError, "the metadata store has been released");
  }
  return h.object();
}

// The `key` argument as an exact str that encodes as UTF-8; a str subclass is copied, so that
// no lookup runs a Python-level __hash__ or __eq__.
std::optional<PyRef> key_value(const char* param, PyObject* key) {
  if (!arg_str(param, key)) return std::nullopt;
  PyRef k = PyRef::steal(PyUnicode_CheckExact(key) ? Py_NewRef(key) : PyUnicode_FromObject(key));
  if (!k) return std::nullopt;
  return k;
}
using KeyArg = Conv<key_value, "str">;

// ---- the text form -----------------------------------------------------------------------

constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kIndent = 2;

using Entries = std::vector<std::pair<PyRef, PyRef>>;

// Strong references to the entries, so that Python code run while the text is built (a
// value's str()) may change the store freely.
Entries snapshot(PyObject* store) {
  Entries entries;
  entries.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(store)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(store, &pos, &key, &value)) {
    entries.emplace_back(PyRef::borrow(key), PyRef::borrow(value));
  }
  return entries;
}

// str() of `o` as UTF-8. When str() raises (or gives text that is no UTF-8) the error is
// reported as unraisable and a placeholder naming the type stands in; but Ctrl-C or an exit is
// kept for the entry point to raise, and no str is read after it.
std::string text_of(PyObject* o) {
  if (exception_kept()) return {};
  PyRef s = PyRef::steal(str_of(o));
  if (s) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(s.get(), &size)) {
      return std::string(data, static_cast<std::size_t>(size));
    }
  }
  HeldException raised = HeldException::take();
  if (raised && is_fatal(raised.get())) {
    keep_exception(std::move(raised));
    return {};
  }
  restore_exception(std::move(raised));
  const char* type = Py_TYPE(o)->tp_name;
  // The hook prints the text: the class name, which may be anything, goes in quoted.
  report_unraisable("Exception ignored in str() of a PyModelMetadata entry of type " +
                    error::quote(type));
  return std::string("<unprintable ") + type + " object>";
}

// "{'key': 'value', ...}", wrapped before an entry that would pass column 80; lengths count
// UTF-8 bytes and the closing brace is not counted.
std::string render(const Entries& entries) {
  std::string out = "{";
  std::size_t line = 1;
  bool first = true;
  for (const auto& [key, value] : entries) {
    const std::string entry = std::string("'")
                                  .append(text_of(key.get()))
                                  .append("': '")
                                  .append(text_of(value.get()))
                                  .append("'");
    const std::size_t sep = first ? 0 : 2;
    if (line + sep + entry.size() > kLineWidth) {
      out += first ? "\n  " : ",\n  ";
      line = kIndent + entry.size();
    } else {
      if (!first) out += ", ";
      line += sep + entry.size();
    }
    out += entry;
    first = false;
  }
  out += '}';
  return out;
}

// Nothing to leave on a thread ended at exit: its thread state, which records the entry, is
// gone.
struct ReprLeave {
  void operator()(PyObject* store) const noexcept {
    if (!interpreter_out_of_reach()) Py_ReprLeave(store);
  }
};

// Kept through the values' str(): a change through this very object from there is refused,
// one through another object over the store works on the store, not the text.
PyObject* metadata_str(const MetadataHandle& h) {
  PyObject* store = store_of(h);
  if (store == nullptr) return nullptr;
  // A store that holds itself (directly, or through its own holders) shows as {...} inside
  // its own text instead of recursing until the interpreter's limit.
  const int busy = Py_ReprEnter(store);
  if (busy != 0) return busy > 0 ? PyUnicode_FromString("{...}") : nullptr;
  const std::unique_ptr<PyObject, ReprLeave> rendering(store);
  const std::string text = render(snapshot(store));
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

// ---- reading and changing ----------------------------------------------------------------

// The stored value for `k`, or None.
PyObject* lookup(const MetadataHandle& h, const PyRef& k) {
  PyObject* store = store_of(h);
  if (store == nullptr) return nullptr;
  PyObject* value = nullptr;
  if (PyDict_GetItemRef(store, k.get(), &value) < 0) return nullptr;
  return value != nullptr ? value : Py_NewRef(Py_None);
}

// Stores `value` under `key`, or removes the entry when `value` is nullptr (a missing key is
// left as it is). 0, or -1 with the error set.
int assign(MetaChange::Access change, const PyRef& k, PyObject* value) {
  PyObject* store = store_of(change.handle);
  if (store == nullptr) return -1;
  PyObject* previous = nullptr;
  if (value == nullptr) {
    const int found = PyDict_Pop(store, k.get(), &previous);
    change.replaced = PyRef::steal(previous);
    return found < 0 ? -1 : 0;
  }
  if (PyDict_GetItemRef(store, k.get(), &previous) < 0) return -1;
  change.replaced = PyRef::steal(previous);
  return PyDict_SetItem(store, k.get(), value);
}

// The values are the caller's own, of any type: Any, not object, lets the caller use what it
// stored without a cast.
constexpr auto kGetItem = method<MetaHold>("get_item", arg<KeyArg>("key")).returns("Any");

// The item slots convert their key as `get_item` does, under the same parameter name.
PyObject* metadata_subscript(const MetadataHandle& h, PyObject* key) {
  const std::optional<PyRef> k = KeyArg::convert(key, kGetItem.names[0]);
  return k ? lookup(h, *k) : nullptr;
}

int metadata_ass_subscript(MetaChange::Access change, PyObject* key, PyObject* value) {
  const std::optional<PyRef> k = KeyArg::convert(key, kGetItem.names[0]);
  return k ? assign(change, *k, value) : -1;
}

int metadata_contains(const MetadataHandle& h, PyObject* key) {
  const std::optional<PyRef> found = KeyArg::convert(key, kGetItem.names[0]);
  if (!found) return -1;
  const PyRef& k = *found;
  PyObject* store = store_of(h);
  return store == nullptr ? -1 : PyDict_Contains(store, k.get());
}

Py_ssize_t metadata_length(const MetadataHandle& h) {
  PyObject* store = store_of(h);
  return store == nullptr ? -1 : PyDict_GET_SIZE(store);
}

constexpr auto kToDict = method<MetaHold>("to_dict").returns("dict[str, Any]");
PyObject* metadata_to_dict(const MetadataHandle& h) {
  PyObject* store = store_of(h);
  return store == nullptr ? nullptr : PyDict_Copy(store);
}

PyObject* none_or_null(int rc) { return rc < 0 ? nullptr : Py_NewRef(Py_None); }

constexpr auto kSetItem =
    method<MetaChange>("set_item", arg<KeyArg>("key"), "value").returns("None");
PyObject* metadata_set_item(MetaChange::Access change, const PyRef& key, PyObject* value) {
  return none_or_null(assign(change, key, value));
}

constexpr auto kDelItem = method<MetaChange>("del_item", arg<KeyArg>("key")).returns("None");
PyObject* metadata_del_item(MetaChange::Access change, const PyRef& key) {
  return none_or_null(assign(change, key, nullptr));
}

// ---- life cycle --------------------------------------------------------------------------

// `type` may be a Python subclass: its instance gets this layout plus its own fields.
constexpr auto kNew = constructor("PyModelMetadata");
PyObject* metadata_new(PyTypeObject* type) {
  return new_held<MetadataHandle>(type, MetadataHandle::make());
}

// The store is the one object an instance owns; a subclass's fields are visited by the
// interpreter's own traverse before it calls this one.
int metadata_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(handle_of(self).object());
  return 0;
}

int metadata_clear(PyObject* self) {
  handle_of(self).reset();
  return 0;
}

// Also the base step of a subclass's dealloc, which has cleared the subclass's fields and
// leaves the release of the instance's type to this one.
void metadata_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  std::destroy_at(as_held<MetadataHandle>(self));  // may run finalisers of the values
  type->tp_free(self);
  Py_DECREF(type);
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef metadata_methods[] = {
    def<kToDict, metadata_to_dict>(),   def<kGetItem, lookup>(),
    def<kSetItem, metadata_set_item>(), def<kDelItem, metadata_del_item>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot metadata_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, metadata_new>(),
    slot(Py_tp_dealloc, metadata_dealloc),
    slot(Py_tp_traverse, metadata_traverse),
    slot(Py_tp_clear, metadata_clear),
    slot(Py_tp_str, slot_entry<MetaHold, metadata_str>),
    slot(Py_tp_repr, slot_entry<MetaHold, metadata_str>),
    slot(Py_mp_length, slot_entry<MetaHold, metadata_length>),
    slot(Py_mp_subscript, slot_entry<MetaHold, metadata_subscript>),
    slot(Py_mp_ass_subscript, slot_entry<MetaChange, metadata_ass_subscript>),
    slot(Py_sq_contains, slot_entry<MetaHold, metadata_contains>),
    {Py_tp_methods, metadata_methods},
    {0, nullptr},
};

PyType_Spec metadata_spec = {
    .name = "builtins.PyModelMetadata",
    .basicsize = sizeof(Held<MetadataHandle>),
    .itemsize = 0,
    .flags =
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = metadata_slots,
};

TypeCell metadata_cell{&metadata_spec};

}  // namespace

PyTypeObject* metadata_type() { return metadata_cell.get(); }

PyObject* new_metadata(MetadataHandle h) {
  return new_held<MetadataHandle>(metadata_type(), std::move(h));
}

const MetadataHandle* metadata_handle(PyObject* o) {
  PyTypeObject* type = metadata_type();
  if (type == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return PyObject_TypeCheck(o, type) ? &handle_of(o) : nullptr;
}

}  // namespace zelkmodel::python
