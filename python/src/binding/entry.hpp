// entry.hpp: the one shape of every entry point. A callable is declared once, as a constexpr
// value naming it, its receiver policy, its parameters (each with its converter type and the
// text of its default) and its doc; its table row, its argument parsing and conversion, the
// hold of its receiver and its text signature all come from that declaration.
//
// Contract, for every method, property, constructor and slot, in this order:
//   1. the arguments are bound to the declared parameter names (a missing, doubled, unknown
//      or surplus argument fails here, before anything is held); a setter's value is refused
//      for deletion, then converted here, so that a conversion running Python code may
//      still read the object;
//   2. the receiver is taken as the declaration's policy says (a refusal fails here);
//   3. under the body's fault guard, each argument is converted by its parameter's converter
//      (converter.hpp) in the declared order, the first refusal ending the call with its
//      error, and the body runs on the receiver's value and the converted values (a
//      parameter with a default that was not passed: see below).
// The entry's fault guard wraps all three (fault_guard.hpp). A body's parameter types are
// checked against its declaration at compile time, and so is the rule that parameters with
// defaults come last.
//
// Example (a class whose objects are `Held<Content>`):
//   using Hold = SharedHold<Content>;
//   constexpr auto kGetItem = method<Hold>("get_item", arg<Str>("key"), opt("default", "None"));
//   PyObject* get_item(const Content& c, std::string_view key, PyObject* fallback) { ... }
//   PyMethodDef methods[] = {def<kGetItem, get_item>(), ..., {nullptr, nullptr, 0, nullptr}};
// gives `get_item` with METH_FASTCALL | METH_KEYWORDS and the doc
// "get_item($self, key, default=None)\n--\n\n"; `.doc("...")` on a declaration appends its
// doc body. Without parameters a method is METH_NOARGS. A parameter given by its name alone
// ("key") takes the `Object` converter: the body receives the borrowed object.
//
// The typed stubs: `.returns("T")` on a declaration gives the Python type of its result (of a
// property, its value), and `arg<C>("name").about("...")` a line on a parameter that the doc
// leaves unexplained. The build writes `_zm.pyi` from these and the converters' annotations
// (stub_info.hpp, python/stubs/write_stubs.py) and fails on a declaration without `.returns`.
//
// What the body receives for a parameter: its converter's `Value`; for a parameter with a
// default that was not passed, the converter's value for an absent argument when it takes
// one (`Object`: nullptr; `OrNone<C>`: empty), else a `std::optional<Value>`, empty.
//
// Declarations and their rows:
//   method<Receiver>(name, params...)     def<kX, body>()  body(value, args...)   "$self"
//   class_method(name, params...)         def<kX, body>()  body(args...)          "$cls"
//   static_method(name, params...)        def<kX, body>()  body(args...)
//   module_function(name, params...)      def<kX, body>()  body(args...)
//   constructor(class_name, params...)    new_slot<kX, body>(), doc_slot<kX>()
//                                                          body(PyTypeObject*, args...)
//   constructor_ignoring_args(class_name) new_slot<kX, body>(), doc_slot<kX>()
//                                                          body(PyTypeObject*)
//   property<Get, Set>(name)              prop<kX, get>() or prop<kX, get, convert, store>()
//   property<Get, Set>(name, arg<C>(v))   prop<kX, get, store>()
//                                         get(value); convert(PyObject*) -> std::optional<V>
//                                         (or converter C); store(value, V) -> void, int (0
//                                         or -1), or the value it replaced (released after
//                                         the hold)
// Other slots (str, repr, hash, length, contains, subscript, ...) take
// `slot_entry<Receiver, body>`: the slot's C signature with the receiver's value in place of
// `PyObject* self`, its arguments converted with `slot_arg`. Equality-only classes take
// `equality_slot` for tp_richcompare. Number slots, whose first operand need not be of the
// class, take `guarded` (fault_guard.hpp).
// Groups of rows generated for a class, `codec_rows` (encode, serialize, decode, deserialize;
// serializer/codec_methods.hpp) and `capsule_rows` (_to_capsule, _from_capsule; capsule.hpp),
// join the written rows in one table through `method_table`.
//
// Receiver policies: `NoReceiver` (static and class methods, methods that ignore their
// object), `Unboxed<T>` (a `Boxed<T>` object nothing changes after creation: no hold),
// `SelfObject` (the object itself, to hand on), `SharedHold<T>` / `ExclusiveHold<T>`
// (hold.hpp), or a class's own guard of that shape: constructible from the object, false when
// refused, `*guard` the value given to the body, static `refused()` setting the error.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "binding/boxed.hpp"
#include "binding/converter.hpp"
#include "binding/entry_internal.hpp"
#include "binding/fault_guard.hpp"
#include "binding/type_cell.hpp"

namespace zelkmodel::python {

// ---- receiver policies ---------------------------------------------------------------------

// `NoReceiver` (entry_internal.hpp): the body receives no receiver.

/// The value of a `Boxed<T>` object, which nothing changes after creation.
template <class T>
class Unboxed {
 public:
  explicit Unboxed(PyObject* o) noexcept : o_(o) {}
  explicit operator bool() const noexcept { return true; }
  [[nodiscard]] T& operator*() const noexcept { return unbox<T>(o_); }
  static PyObject* refused() noexcept { return nullptr; }  // never refused

 private:
  PyObject* o_;
};

/// The object itself, for bodies that hand it on.
class SelfObject {
 public:
  explicit SelfObject(PyObject* o) noexcept : o_(o) {}
  explicit operator bool() const noexcept { return true; }
  [[nodiscard]] PyObject* operator*() const noexcept { return o_; }
  static PyObject* refused() noexcept { return nullptr; }  // never refused

 private:
  PyObject* o_;
};

// ---- parameters ----------------------------------------------------------------------------

/// A parameter without a default, converted by `C`.
template <Converter C = Object>
[[nodiscard]] consteval Param<C> arg(const char* name) {
  return {name};
}

/// A parameter with a default, converted by `C` when passed; `default_text` is the default
/// as the signature shows it.
template <Converter C = Object>
[[nodiscard]] consteval Param<C> opt(const char* name, const char* default_text) {
  return {name, default_text};
}

// ---- declarations --------------------------------------------------------------------------

/// An instance method; its signature starts with `$self`.
template <class Receiver, class... Ps>
consteval auto method(const char* name, Ps... params) {
  return entry_internal::declare<Receiver, entry_internal::EntryKind::Instance>(name, "",
                                                                                params...);
}
/// A class method (METH_CLASS, `$cls`); the class is not given to the body.
template <class... Ps>
consteval auto class_method(const char* name, Ps... params) {
  return entry_internal::declare<NoReceiver, entry_internal::EntryKind::Class>(name, "", params...);
}
/// A static method (METH_STATIC).
template <class... Ps>
consteval auto static_method(const char* name, Ps... params) {
  return entry_internal::declare<NoReceiver, entry_internal::EntryKind::Static>(name, "",
                                                                                params...);
}
/// A function of the module (no METH_STATIC, which module functions may not carry).
template <class... Ps>
consteval auto module_function(const char* name, Ps... params) {
  return entry_internal::declare<NoReceiver, entry_internal::EntryKind::Function>(name, "",
                                                                                  params...);
}
/// The constructor (tp_new) of the class named `name`; the body receives the type first.
template <class... Ps>
consteval auto constructor(const char* name, Ps... params) {
  return entry_internal::declare<NoReceiver, entry_internal::EntryKind::Constructor>(name, "",
                                                                                     params...);
}
/// A constructor that accepts any arguments and ignores them, for a base class whose
/// subclasses' own `__init__` receives them; its signature reads `(*args, **kwargs)`.
consteval auto constructor_ignoring_args(const char* name) {
  auto d = entry_internal::declare<NoReceiver, entry_internal::EntryKind::Constructor>(
      name, "", "*args", "**kwargs");
  d.ignores_args = true;
  return d;
}
/// A property read through `Receiver` and, when it has a setter, assigned through
/// `SetReceiver` (typically the exclusive form of the getter's shared hold); the assigned
/// value is converted as the parameter `value` declares, when given (its name is the one a
/// TypeError names); `doc` gives its doc (none by default).
template <class Receiver, class SetReceiver = NoReceiver, class... Value>
  requires(sizeof...(Value) <= 1)
consteval auto property(const char* name, Value... value) {
  return entry_internal::declare<Receiver, entry_internal::EntryKind::Property, SetReceiver>(
      name, nullptr, value...);
}

/// The doc of a method or constructor: its text signature, "\n--\n\n" and the doc body.
/// Built at compile time.
template <const auto& D>
inline constexpr auto kDocText = entry_internal::make_doc<D>();

// ---- rows ----------------------------------------------------------------------------------

/// The PyMethodDef row of method declaration `D` whose body is `Body`: METH_NOARGS without
/// parameters, else METH_FASTCALL | METH_KEYWORDS (plus METH_CLASS or METH_STATIC).
template <const auto& D, auto Body>
PyMethodDef def() {
  using entry_internal::EntryKind;
  using Decl = entry_internal::DeclOf<D>;
  static_assert(Decl::kKind != EntryKind::Constructor && Decl::kKind != EntryKind::Property);
  entry_internal::record_stub_of<D>(kDocText<D>.data());
  if constexpr (Decl::kNumParams == 0) {
    return {D.name, as_cfunction(entry_internal::call_noargs<D, Body>),
            entry_internal::method_flags<D>(), kDocText<D>.data()};
  } else {
    return {D.name, as_cfunction(entry_internal::call_fast<D, Body>),
            entry_internal::method_flags<D>(), kDocText<D>.data()};
  }
}

/// A method table of groups of rows (`std::array<PyMethodDef, N>`: written ones, or a block
/// generated for the class such as `codec_rows` and `capsule_rows`) in order, ended by the
/// sentinel.
template <std::size_t... N>
std::array<PyMethodDef, (N + ... + 0) + 1> method_table(
    const std::array<PyMethodDef, N>&... groups) {
  std::array<PyMethodDef, (N + ... + 0) + 1> table{};  // the last one stays the sentinel
  auto out = table.begin();
  ((out = std::copy(groups.begin(), groups.end(), out)), ...);
  return table;
}

/// The PyGetSetDef row of property `D`: `Get(receiver value)` reads it; with `Convert` and
/// `Store` (`Store` alone when the declaration names a converter) it can be assigned.
template <const auto& D, auto Get, auto... Set>
PyGetSetDef prop() {
  using Decl = entry_internal::DeclOf<D>;
  static_assert(Decl::kKind == entry_internal::EntryKind::Property);
  static_assert(sizeof...(Set) == 0 || sizeof...(Set) == 2 - Decl::kNumParams,
                "a setter is Convert and Store, or Store with a declared converter");
  entry_internal::record_stub_of<D>(
      reinterpret_cast<const void*>(&entry_internal::call_get<D, Get>));
  if constexpr (sizeof...(Set) == 0) {
    return {D.name, entry_internal::call_get<D, Get>, nullptr, D.doc_body, nullptr};
  } else if constexpr (Decl::kNumParams == 1) {
    return {D.name, entry_internal::call_get<D, Get>, entry_internal::call_set<D, nullptr, Set...>,
            D.doc_body, nullptr};
  } else {
    return {D.name, entry_internal::call_get<D, Get>, entry_internal::call_set<D, Set...>,
            D.doc_body, nullptr};
  }
}

/// The tp_new slot of constructor `D`: `Body(type, args...)` makes the object.
template <const auto& D, auto Body>
PyType_Slot new_slot() {
  static_assert(entry_internal::DeclOf<D>::kKind == entry_internal::EntryKind::Constructor);
  entry_internal::record_stub_of<D>(
      reinterpret_cast<const void*>(&entry_internal::call_new<D, Body>));
  return slot(Py_tp_new, entry_internal::call_new<D, Body>);
}

/// The tp_doc slot of constructor `D`: the class's text signature.
template <const auto& D>
PyType_Slot doc_slot() {
  return {Py_tp_doc, const_cast<char*>(kDocText<D>.data())};
}

/// The argument of a slot (whose C signature has no declaration) converted as the parameter
/// `P` (`arg<C>(name)`) declares; a std::optional, empty with the error set.
///
///   constexpr auto kKey = arg<Str>("key");
///   const std::optional<std::string_view> key = slot_arg<kKey>(key_o);
template <const auto& P>
auto slot_arg(PyObject* o) {
  return std::remove_cvref_t<decltype(P)>::ConverterType::convert(o, P.name);
}

/// A slot function over `Body(receiver value, rest...)` (`Body(rest...)` for NoReceiver):
/// `R (*)(PyObject* self, rest...)`.
template <class Receiver, auto Body>
inline constexpr auto slot_entry = &entry_internal::SlotEntry<Receiver, Body, decltype(Body)>::call;

// ---- comparisons ---------------------------------------------------------------------------

/// A new reference to Py_NotImplemented.
inline PyObject* not_implemented() { return Py_NewRef(Py_NotImplemented); }

/// `!=` as the negated truth of `a == b` through the interpreter's rich comparison.
PyObject* negate_equality(PyObject* a, PyObject* b);

/// The tp_richcompare slot of a class with equality only: for two objects of the class
/// (`Is(other)`), both taken by `Receiver`, `Eq(mine, theirs)` (a bool) under the fault
/// guard. `!=` is the negated `==`; other operators, other operands and a refused receiver
/// answer NotImplemented.
template <class Receiver, auto Is, auto Eq>
PyObject* equality_slot(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(self, other);
  if (op != Py_EQ || !Is(other)) return not_implemented();
  return fault_guard<GuardLayer::Entry>([&]() -> PyObject* {
    const Receiver mine(self);
    const Receiver theirs(other);
    if (!mine || !theirs) return not_implemented();
    return fault_guard<GuardLayer::Body>([&] { return PyBool_FromLong(Eq(*mine, *theirs)); });
  });
}

/// A two-operand number slot: the forward step on (a, b) and, only when it answers
/// NotImplemented, the reflected step on (b, a). Each step takes (receiver, operand).
template <class Forward, class Reflected>
PyObject* forward_then_reflected(PyObject* a, PyObject* b, Forward&& forward,
                                 Reflected&& reflected) {
  PyObject* r = forward(a, b);
  if (r != Py_NotImplemented) return r;
  Py_DECREF(r);
  return reflected(b, a);
}

}  // namespace zelkmodel::python
