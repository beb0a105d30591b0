// entry.hpp: the one shape of every entry point. A callable is declared once, as a constexpr
// value naming it, its receiver policy, its parameters (with the text of their defaults) and
// its doc; its table row, its argument parsing, the hold of its receiver and its text
// signature all come from that declaration, so none of them can drift from the others.
//
// The rule, for every method, property, constructor and slot, in this order:
//   1. the arguments are parsed by the declared parameter names into an array the
//      declaration sizes (a missing, doubled, unknown or surplus argument fails here, before
//      anything is held); a setter's value is refused for deletion, then converted here, so
//      that a conversion running Python code may still read the object;
//   2. the receiver is taken as the declaration's policy says (a refusal fails here);
//   3. the body runs under the fault guard (`catch_panic`) with the receiver's value and one
//      borrowed `PyObject*` per declared parameter (nullptr for a defaulted parameter that was
//      not passed); it converts its arguments, does the work and returns the result.
// `catch_outside` wraps all three. A body's arity is checked against its declaration at
// compile time, and so is the rule that parameters with defaults come last.
//
// Example (a class whose objects are `Held<Content>`):
//   using Hold = SharedHold<Content>;
//   constexpr auto kGetItem = method<Hold>("get_item", "key", opt("default", "None"));
//   PyObject* get_item(const Content& c, PyObject* key, PyObject* fallback) { ... }
//   PyMethodDef methods[] = {def<kGetItem, get_item>(), ..., {nullptr, nullptr, 0, nullptr}};
// gives `get_item` with METH_FASTCALL | METH_KEYWORDS and the doc
// "get_item($self, key, default=None)\n--\n\n"; `.doc("...")` on a declaration appends its
// doc body. Without parameters a method is METH_NOARGS.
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
//                                         get(value); convert(PyObject*) -> std::optional<V>;
//                                         store(value, V) -> void, int (0 or -1), or the value
//                                         it replaced (released after the hold)
// Other slots (str, repr, hash, length, contains, subscript, ...) take
// `slot_entry<Receiver, body>`: the slot's C signature with the receiver's value in place of
// `PyObject* self`. Equality-only classes take `equality_slot` for tp_richcompare. Number
// slots, whose first operand need not be of the class, keep `guarded`.
// Groups of rows generated for a class, `codec_rows` (encode, serialize, decode, deserialize;
// serializer/codec_methods.hpp) and `capsule_rows` (_to_capsule, _from_capsule; capsule.hpp),
// join the written rows in one table through `method_table`.
//
// Receiver policies: `NoReceiver` (static and class methods, methods that ignore their
// object), `Unboxed<T>` (a `Boxed<T>` object nothing changes after creation: no hold),
// `SelfObject` (the object itself, to hand on), `SharedHold<T>` / `ExclusiveHold<T>`
// (hold.hpp), or a class's own guard of that shape: constructible from the object, false when
// refused, `*guard` the value given to the body, static `refused()` setting the error.
//
// Every directory declares its entry points so; `guarded` remains only where an operand or a
// refused hold answers NotImplemented instead of raising.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/fault_guard.hpp"
#include "binding/type_cell.hpp"

namespace zelkmodel::python {

/// Runs `body` under the fault guard inside the entry point's own catch; for the rare entry
/// that cannot take the shape above (a comparison that answers NotImplemented first).
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
  return catch_outside([&] { return catch_panic(body); });
}

// ---- receiver policies ---------------------------------------------------------------------

/// The body receives no receiver.
struct NoReceiver {};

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

// ---- declarations --------------------------------------------------------------------------

/// A parameter with a default: its name and the default's text in the signature.
struct Opt {
  const char* name;
  const char* default_text;
};
[[nodiscard]] consteval Opt opt(const char* name, const char* default_text) {
  return {name, default_text};
}

/// What a declaration declares; it fixes the call's flags and the signature's first entry.
enum class EntryKind : unsigned char { Instance, Class, Static, Constructor, Property, Function };

/// One callable. Made by the functions below; `doc` gives the same declaration with a doc
/// body (after the signature; a property's whole doc).
template <class Receiver, EntryKind Kind, std::size_t N, class SetReceiver = Receiver>
struct Declaration {
  using ReceiverPolicy = Receiver;
  using SetterReceiverPolicy = SetReceiver;  // a property's setter
  static constexpr EntryKind kKind = Kind;
  static constexpr std::size_t kNumParams = N;

  const char* name;
  std::array<const char*, N> names;
  std::array<const char*, N> defaults;  // nullptr: no default, must be passed
  std::size_t required;
  const char* doc_body;
  bool ignores_args = false;  // a constructor taking and ignoring `*args, **kwargs`

  [[nodiscard]] consteval Declaration doc(const char* body) const {
    Declaration d = *this;
    d.doc_body = body;
    return d;
  }
  /// The parameter list for `parse_args`.
  [[nodiscard]] constexpr Params params() const {
    return Params{name, names.data(), N, required};
  }
};

namespace entry_detail {

constexpr const char* param_name(const char* p) { return p; }
constexpr const char* param_name(Opt p) { return p.name; }
constexpr const char* param_default(const char*) { return nullptr; }
constexpr const char* param_default(Opt p) { return p.default_text; }

// Called only when a declaration breaks a rule: a constant evaluation reaching it fails.
inline void parameters_with_defaults_come_last() {}

template <class Receiver, EntryKind Kind, class SetReceiver = Receiver, class... Ps>
consteval auto declare(const char* name, const char* doc, Ps... ps) {
  Declaration<Receiver, Kind, sizeof...(Ps), SetReceiver> d{
      name, {param_name(ps)...}, {param_default(ps)...}, 0, doc};
  while (d.required < sizeof...(Ps) && d.defaults[d.required] == nullptr) ++d.required;
  for (std::size_t i = d.required; i < sizeof...(Ps); ++i) {
    if (d.defaults[i] == nullptr) parameters_with_defaults_come_last();
  }
  return d;
}

}  // namespace entry_detail

/// An instance method; its signature starts with `$self`.
template <class Receiver, class... Ps>
consteval auto method(const char* name, Ps... params) {
  return entry_detail::declare<Receiver, EntryKind::Instance>(name, "", params...);
}
/// A class method (METH_CLASS, `$cls`); the class is not given to the body.
template <class... Ps>
consteval auto class_method(const char* name, Ps... params) {
  return entry_detail::declare<NoReceiver, EntryKind::Class>(name, "", params...);
}
/// A static method (METH_STATIC).
template <class... Ps>
consteval auto static_method(const char* name, Ps... params) {
  return entry_detail::declare<NoReceiver, EntryKind::Static>(name, "", params...);
}
/// A function of the module (no METH_STATIC, which module functions may not carry).
template <class... Ps>
consteval auto module_function(const char* name, Ps... params) {
  return entry_detail::declare<NoReceiver, EntryKind::Function>(name, "", params...);
}
/// The constructor (tp_new) of the class named `name`; the body receives the type first.
template <class... Ps>
consteval auto constructor(const char* name, Ps... params) {
  return entry_detail::declare<NoReceiver, EntryKind::Constructor>(name, "", params...);
}
/// A constructor that accepts any arguments and ignores them, for a base class whose
/// subclasses' own `__init__` receives them; its signature reads `(*args, **kwargs)`.
consteval auto constructor_ignoring_args(const char* name) {
  auto d = entry_detail::declare<NoReceiver, EntryKind::Constructor>(name, "", "*args",
                                                                      "**kwargs");
  d.ignores_args = true;
  return d;
}
/// A property read through `Receiver` and, when it has a setter, assigned through
/// `SetReceiver` (typically the exclusive form of the getter's shared hold); `doc` gives its
/// doc (none by default).
template <class Receiver, class SetReceiver = NoReceiver>
consteval auto property(const char* name) {
  return entry_detail::declare<Receiver, EntryKind::Property, SetReceiver>(name, nullptr);
}

// ---- the text signature --------------------------------------------------------------------

namespace entry_detail {

// Writes the doc of `d` to `out` (when given) and returns its length.
template <class D>
constexpr std::size_t render_doc(const D& d, char* out) {
  std::size_t n = 0;
  auto put = [&](const char* s) {
    for (; *s != '\0'; ++s, ++n) {
      if (out != nullptr) out[n] = *s;
    }
  };
  put(d.name);
  put("(");
  const char* first = D::kKind == EntryKind::Instance ? "$self"
                      : D::kKind == EntryKind::Class  ? "$cls"
                                                      : "";
  put(first);
  for (std::size_t i = 0; i < D::kNumParams; ++i) {
    if (i > 0 || *first != '\0') put(", ");
    put(d.names[i]);
    if (d.defaults[i] != nullptr) {
      put("=");
      put(d.defaults[i]);
    }
  }
  put(")\n--\n\n");
  put(d.doc_body);
  return n;
}

template <const auto& D>
constexpr auto make_doc() {
  std::array<char, render_doc(D, nullptr) + 1> text{};
  render_doc(D, text.data());
  return text;
}

}  // namespace entry_detail

/// The doc of a method or constructor: its text signature, "\n--\n\n" and the doc body.
/// Built at compile time.
template <const auto& D>
inline constexpr auto kDocText = entry_detail::make_doc<D>();

// ---- calling the body ----------------------------------------------------------------------

namespace entry_detail {

// `Body(value..., arg[0], ..., arg[N-1])` under the fault guard.
template <auto Body, std::size_t N, class... Value>
auto call_body(const std::array<PyObject*, N>& arg, Value&&... value) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_assert(std::is_invocable_v<decltype(Body), Value..., decltype(arg[I])...>,
                  "the body takes the receiver's value (unless NoReceiver) and one PyObject* "
                  "per declared parameter");
    return catch_panic([&] { return Body(std::forward<Value>(value)..., arg[I]...); });
  }(std::make_index_sequence<N>());
}

// Step 2 and 3: the receiver taken by `Receiver`, then `Body` on its value and the arguments.
template <class Receiver, class R, auto Body, std::size_t N>
R with_receiver(PyObject* self, const std::array<PyObject*, N>& arg) {
  if constexpr (std::is_same_v<Receiver, NoReceiver>) {
    return call_body<Body>(arg);
  } else {
    const Receiver held(self);
    if (!held) return Receiver::refused(), failure_value<R>();
    return call_body<Body>(arg, *held);
  }
}

template <const auto& D, auto Body>
PyObject* call_noargs(PyObject* self, PyObject*) {
  using Receiver = typename std::remove_cvref_t<decltype(D)>::ReceiverPolicy;
  return catch_outside(
      [&] { return with_receiver<Receiver, PyObject*, Body>(self, std::array<PyObject*, 0>{}); });
}

template <const auto& D, auto Body>
PyObject* call_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using Decl = std::remove_cvref_t<decltype(D)>;
  return catch_outside([&]() -> PyObject* {
    std::array<PyObject*, Decl::kNumParams> arg;
    if (!parse_args(D.params(), args, nargs, kwnames, arg.data())) return nullptr;
    return with_receiver<typename Decl::ReceiverPolicy, PyObject*, Body>(self, arg);
  });
}

template <const auto& D, auto Body>
PyObject* call_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  using Decl = std::remove_cvref_t<decltype(D)>;
  return catch_outside([&]() -> PyObject* {
    if constexpr (D.ignores_args) {
      return call_body<Body>(std::array<PyObject*, 0>{}, type);
    } else {
      std::array<PyObject*, Decl::kNumParams> arg;
      if (!parse_tuple_args(D.params(), args, kwargs, arg.data())) return nullptr;
      return call_body<Body>(arg, type);
    }
  });
}

template <const auto& D, auto Get>
PyObject* call_get(PyObject* self, void*) {
  using Receiver = typename std::remove_cvref_t<decltype(D)>::ReceiverPolicy;
  return catch_outside(
      [&] { return with_receiver<Receiver, PyObject*, Get>(self, std::array<PyObject*, 0>{}); });
}

// Deletion refused; `Convert(value)` (a std::optional, empty with the error set); the
// receiver taken; `Store(receiver value, converted)`, which returns nothing, 0 or -1, or the
// value it replaced (released after the hold, so its finalisers may reach this object).
template <const auto& D, auto Convert, auto Store>
int call_set(PyObject* self, PyObject* value, void*) {
  using Receiver = typename std::remove_cvref_t<decltype(D)>::SetterReceiverPolicy;
  static_assert(!std::is_same_v<Receiver, NoReceiver>, "a settable property names SetReceiver");
  return catch_outside([&]() -> int {
    if (value == nullptr) {
      PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    return catch_panic([&]() -> int {
      auto converted = Convert(value);
      if (!converted) return -1;
      using Stored = decltype(Store(*std::declval<Receiver&>(), std::move(*converted)));
      if constexpr (std::is_void_v<Stored> || std::is_same_v<Stored, int>) {
        const Receiver held(self);
        if (!held) return Receiver::refused(), -1;
        if constexpr (std::is_void_v<Stored>) {
          Store(*held, std::move(*converted));
          return 0;
        } else {
          return Store(*held, std::move(*converted));
        }
      } else {
        std::optional<Stored> replaced;  // destroyed after the hold
        const Receiver held(self);
        if (!held) return Receiver::refused(), -1;
        replaced.emplace(Store(*held, std::move(*converted)));
        return 0;
      }
    });
  });
}

template <class Receiver, auto Body, class F>
struct SlotEntry;

template <class Receiver, auto Body, class R, class Value, class... Rest>
  requires(!std::is_same_v<Receiver, NoReceiver>)
struct SlotEntry<Receiver, Body, R (*)(Value, Rest...)> {
  static R call(PyObject* self, Rest... rest) {
    return catch_outside([&]() -> R {
      const Receiver held(self);
      if (!held) return Receiver::refused(), failure_value<R>();
      return catch_panic([&] { return Body(*held, rest...); });
    });
  }
};

template <auto Body, class R, class... Rest>
struct SlotEntry<NoReceiver, Body, R (*)(Rest...)> {
  static R call(PyObject*, Rest... rest) {
    return catch_outside([&] { return catch_panic([&] { return Body(rest...); }); });
  }
};

template <const auto& D>
constexpr int method_flags() {
  using Decl = std::remove_cvref_t<decltype(D)>;
  int flags = Decl::kNumParams == 0 ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS;
  if (Decl::kKind == EntryKind::Class) flags |= METH_CLASS;
  if (Decl::kKind == EntryKind::Static) flags |= METH_STATIC;
  return flags;
}

}  // namespace entry_detail

// ---- rows ----------------------------------------------------------------------------------

/// The PyMethodDef row of method declaration `D` whose body is `Body`: METH_NOARGS without
/// parameters, else METH_FASTCALL | METH_KEYWORDS (plus METH_CLASS or METH_STATIC).
template <const auto& D, auto Body>
PyMethodDef def() {
  using Decl = std::remove_cvref_t<decltype(D)>;
  static_assert(Decl::kKind != EntryKind::Constructor && Decl::kKind != EntryKind::Property);
  if constexpr (Decl::kNumParams == 0) {
    return {D.name, as_cfunction(entry_detail::call_noargs<D, Body>),
            entry_detail::method_flags<D>(), kDocText<D>.data()};
  } else {
    return {D.name, as_cfunction(entry_detail::call_fast<D, Body>),
            entry_detail::method_flags<D>(), kDocText<D>.data()};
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
/// `Store` (see `call_set` above) it can be assigned.
template <const auto& D, auto Get, auto... Set>
PyGetSetDef prop() {
  static_assert(std::remove_cvref_t<decltype(D)>::kKind == EntryKind::Property);
  static_assert(sizeof...(Set) == 0 || sizeof...(Set) == 2, "a setter is Convert and Store");
  if constexpr (sizeof...(Set) == 0) {
    return {D.name, entry_detail::call_get<D, Get>, nullptr, D.doc_body, nullptr};
  } else {
    return {D.name, entry_detail::call_get<D, Get>, entry_detail::call_set<D, Set...>,
            D.doc_body, nullptr};
  }
}

/// The tp_new slot of constructor `D`: `Body(type, args...)` makes the object.
template <const auto& D, auto Body>
PyType_Slot new_slot() {
  static_assert(std::remove_cvref_t<decltype(D)>::kKind == EntryKind::Constructor);
  return slot(Py_tp_new, entry_detail::call_new<D, Body>);
}

/// The tp_doc slot of constructor `D`: the class's text signature.
template <const auto& D>
PyType_Slot doc_slot() {
  return {Py_tp_doc, const_cast<char*>(kDocText<D>.data())};
}

/// A slot function over `Body(receiver value, rest...)` (`Body(rest...)` for NoReceiver):
/// `R (*)(PyObject* self, rest...)`.
template <class Receiver, auto Body>
inline constexpr auto slot_entry = &entry_detail::SlotEntry<Receiver, Body, decltype(Body)>::call;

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
  return catch_outside([&]() -> PyObject* {
    const Receiver mine(self);
    const Receiver theirs(other);
    if (!mine || !theirs) return not_implemented();
    return catch_panic([&] { return PyBool_FromLong(Eq(*mine, *theirs)); });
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
