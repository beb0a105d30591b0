// entry_internal.hpp: the machinery behind entry.hpp: declarations, the rendering of text
// signatures and the calling sequence. Include entry.hpp, not this.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/args.hpp"
#include "binding/converter.hpp"
#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/stub_info.hpp"

namespace zelkmodel::python {

/// The body receives no receiver.
struct NoReceiver {};

/// A parameter: its name, its converter `C`, the text of its default (nullptr: none, the
/// argument must be passed) and, for the typed stubs, a line on its meaning where the doc
/// leaves it unexplained (`arg<C>("data").about("...")`).
template <Converter C>
struct Param {
  using ConverterType = C;
  const char* name;
  const char* default_text = nullptr;
  const char* about_text = nullptr;

  [[nodiscard]] consteval Param about(const char* text) const {
    Param p = *this;
    p.about_text = text;
    return p;
  }
};

namespace entry_internal {

/// What a declaration declares; it fixes the call's flags and the signature's first entry.
enum class EntryKind : unsigned char { Instance, Class, Static, Constructor, Property, Function };

/// The most typed signatures one declaration may list with `overload`.
inline constexpr std::size_t kMaxOverloads = 4;

/// One callable, made by the declaration functions of entry.hpp; `doc` gives the same
/// declaration with a doc body (after the signature; a property's whole doc), `returns` with
/// the Python type of its result (a property's value), which the typed stubs show, and
/// `overload` with one typed signature of its own where the result's type depends on the
/// arguments: "(model: PyModel, filepath: None = None) -> str", the parameters after `self`
/// or `cls`. The stubs then show the overloads in the order given, in place of the one
/// signature that the parameters and `returns` make.
template <class Receiver, EntryKind Kind, class SetReceiver, Converter... Cs>
struct Declaration {
  using ReceiverPolicy = Receiver;
  using SetterReceiverPolicy = SetReceiver;  // a property's setter
  using Converters = std::tuple<Cs...>;
  static constexpr EntryKind kKind = Kind;
  static constexpr std::size_t kNumParams = sizeof...(Cs);
  /// The Python type each parameter accepts.
  static constexpr std::array<const char*, sizeof...(Cs)> kAnnotations = {Cs::kAnnotation...};

  const char* name;
  std::array<const char*, sizeof...(Cs)> names;
  std::array<const char*, sizeof...(Cs)> defaults;  // nullptr: no default, must be passed
  std::size_t required;
  const char* doc_body;
  bool ignores_args = false;  // a constructor taking and ignoring `*args, **kwargs`
  std::array<const char*, sizeof...(Cs)> abouts{};
  const char* result = nullptr;                        // nullptr: not yet declared
  std::array<const char*, kMaxOverloads> overloads{};  // the first num_overloads are set
  std::size_t num_overloads = 0;

  [[nodiscard]] consteval Declaration doc(const char* body) const {
    Declaration d = *this;
    d.doc_body = body;
    return d;
  }
  [[nodiscard]] consteval Declaration returns(const char* annotation) const {
    Declaration d = *this;
    d.result = annotation;
    return d;
  }
  [[nodiscard]] consteval Declaration overload(const char* signature) const {
    Declaration d = *this;
    d.overloads.at(d.num_overloads++) = signature;  // past kMaxOverloads: not a constant
    return d;
  }
  /// The parameter list for `parse_args`.
  [[nodiscard]] constexpr Params params() const {
    return Params{name, names.data(), sizeof...(Cs), required};
  }
};

constexpr Param<Object> as_param(const char* name) { return {name}; }
template <class C>
constexpr Param<C> as_param(Param<C> p) {
  return p;
}
template <class P>
using ConverterOf = typename decltype(as_param(std::declval<P>()))::ConverterType;

// Called only when a declaration breaks a rule: a constant evaluation reaching it fails.
inline void parameters_with_defaults_come_last() {}

template <class Receiver, EntryKind Kind, class SetReceiver = Receiver, class... Ps>
consteval auto declare(const char* name, const char* doc, Ps... ps) {
  Declaration<Receiver, Kind, SetReceiver, ConverterOf<Ps>...> d{
      name,  {as_param(ps).name...},      {as_param(ps).default_text...}, 0, doc,
      false, {as_param(ps).about_text...}};
  while (d.required < sizeof...(Ps) && d.defaults[d.required] == nullptr) ++d.required;
  for (std::size_t i = d.required; i < sizeof...(Ps); ++i) {
    if (d.defaults[i] == nullptr) parameters_with_defaults_come_last();
  }
  return d;
}

// ---- the text signature --------------------------------------------------------------------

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

// ---- the typed stubs ------------------------------------------------------------------------

template <const auto& D>
constexpr auto make_stub_params() {
  using Decl = std::remove_cvref_t<decltype(D)>;
  std::array<StubParam, Decl::kNumParams> params{};
  for (std::size_t i = 0; i < Decl::kNumParams; ++i) {
    params[i] = {D.names[i], Decl::kAnnotations[i], D.defaults[i], D.abouts[i]};
  }
  return params;
}
template <const auto& D>
inline constexpr auto kStubParams = make_stub_params<D>();
template <const auto& D>
inline constexpr StubInfo kStubInfo{
    D.name,     kStubParams<D>.data(), kStubParams<D>.size(), D.result,
    D.doc_body, D.overloads.data(),    D.num_overloads};

// Records the stub of `D` under `key` once.
template <const auto& D>
void record_stub_of(const void* key) {
  [[maybe_unused]] static const bool recorded = record_stub(key, &kStubInfo<D>);
}

// ---- calling the body ----------------------------------------------------------------------

template <const auto& D>
using DeclOf = std::remove_cvref_t<decltype(D)>;

// What the body receives for parameter I of `D`: the converter's value; for a parameter
// with a default whose converter does not take an absent argument, an optional of it
// (empty: not passed).
template <const auto& D, std::size_t I>
struct ParamAt {
  using C = std::tuple_element_t<I, typename DeclOf<D>::Converters>;
  static constexpr bool kOptional = D.defaults[I] != nullptr && !kTakesAbsent<C>;
  using Delivered =
      std::conditional_t<kOptional, std::optional<typename C::Value>, typename C::Value>;
};
template <const auto& D, std::size_t I>
using Delivered = typename ParamAt<D, I>::Delivered;

// Converts argument I into `out`; false with the error set when it is refused.
template <const auto& D, std::size_t I>
bool convert_arg(PyObject* o, std::optional<typename ParamAt<D, I>::Delivered>& out) {
  using C = typename ParamAt<D, I>::C;
  if constexpr (ParamAt<D, I>::kOptional) {
    if (o == nullptr) {
      out.emplace();
      return true;
    }
  }
  std::optional<typename C::Value> v = C::convert(o, D.names[I]);
  if (!v) return false;
  out.emplace(std::move(*v));
  return true;
}

template <const auto& D, auto Body, class Args, class... Value>
struct BodyCall;

template <const auto& D, auto Body, std::size_t... I, class... Value>
struct BodyCall<D, Body, std::index_sequence<I...>, Value...> {
  static_assert(std::is_invocable_v<decltype(Body), Value..., typename ParamAt<D, I>::Delivered...>,
                "the body takes the receiver's value (unless NoReceiver) and one value per "
                "declared parameter, of its converter's type");
  using R = std::invoke_result_t<decltype(Body), Value..., typename ParamAt<D, I>::Delivered...>;

  static R run(const std::array<PyObject*, sizeof...(I)>& arg, Value&&... value) {
    std::tuple<std::optional<typename ParamAt<D, I>::Delivered>...> converted;
    if (!(convert_arg<D, I>(arg[I], std::get<I>(converted)) && ...)) return failure_value<R>();
    return Body(std::forward<Value>(value)..., std::move(*std::get<I>(converted))...);
  }
};

// `Body(value..., converted arg[0], ..., converted arg[N-1])` under the body's guard; the
// arguments are converted in the declared order, and the first refusal ends the call.
template <const auto& D, auto Body, class... Value>
auto call_body(const std::array<PyObject*, DeclOf<D>::kNumParams>& arg, Value&&... value) {
  using Call = BodyCall<D, Body, std::make_index_sequence<DeclOf<D>::kNumParams>, Value&&...>;
  return fault_guard<GuardLayer::Body>(
      [&] { return Call::run(arg, std::forward<Value>(value)...); });
}

// Step 2 and 3: the receiver taken by `Receiver`, then `Body` on its value and the arguments.
template <const auto& D, class R, auto Body>
R with_receiver(PyObject* self, const std::array<PyObject*, DeclOf<D>::kNumParams>& arg) {
  using Receiver = typename DeclOf<D>::ReceiverPolicy;
  if constexpr (std::is_same_v<Receiver, NoReceiver>) {
    return call_body<D, Body>(arg);
  } else {
    const Receiver held(self);
    if (!held) return Receiver::refused(), failure_value<R>();
    return call_body<D, Body>(arg, *held);
  }
}

template <const auto& D, auto Body>
PyObject* call_noargs(PyObject* self, PyObject*) {
  return fault_guard<GuardLayer::Entry>(
      [&] { return with_receiver<D, PyObject*, Body>(self, std::array<PyObject*, 0>{}); });
}

template <const auto& D, auto Body>
PyObject* call_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return fault_guard<GuardLayer::Entry>([&]() -> PyObject* {
    std::array<PyObject*, DeclOf<D>::kNumParams> arg;
    if (!parse_args(D.params(), args, nargs, kwnames, arg.data())) return nullptr;
    return with_receiver<D, PyObject*, Body>(self, arg);
  });
}

template <const auto& D, auto Body>
PyObject* call_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return fault_guard<GuardLayer::Entry>([&]() -> PyObject* {
    if constexpr (D.ignores_args) {
      return fault_guard<GuardLayer::Body>([&] { return Body(type); });
    } else {
      std::array<PyObject*, DeclOf<D>::kNumParams> arg;
      if (!parse_tuple_args(D.params(), args, kwargs, arg.data())) return nullptr;
      return call_body<D, Body>(arg, type);
    }
  });
}

template <const auto& D, auto Get>
PyObject* call_get(PyObject* self, void*) {
  using Receiver = typename DeclOf<D>::ReceiverPolicy;
  return fault_guard<GuardLayer::Entry>([&]() -> PyObject* {
    if constexpr (std::is_same_v<Receiver, NoReceiver>) {
      return fault_guard<GuardLayer::Body>([&] { return Get(); });
    } else {
      const Receiver held(self);
      if (!held) return Receiver::refused(), nullptr;
      return fault_guard<GuardLayer::Body>([&] { return Get(*held); });
    }
  });
}

// Deletion refused; the value converted (`Convert(value)`, a std::optional, empty with the
// error set; or the declaration's converter); the receiver taken; `Store(receiver value,
// converted)`, which returns nothing, 0 or -1, or the value it replaced (released after the
// hold, so its finalisers may reach this object).
template <const auto& D, auto Convert, auto Store>
int call_set(PyObject* self, PyObject* value, void*) {
  using Receiver = typename DeclOf<D>::SetterReceiverPolicy;
  static_assert(!std::is_same_v<Receiver, NoReceiver>, "a settable property names SetReceiver");
  return fault_guard<GuardLayer::Entry>([&]() -> int {
    if (value == nullptr) {
      raise(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    return fault_guard<GuardLayer::Body>([&]() -> int {
      auto converted = [&] {
        if constexpr (DeclOf<D>::kNumParams == 1) {
          using C = std::tuple_element_t<0, typename DeclOf<D>::Converters>;
          return C::convert(value, D.names[0]);
        } else {
          return Convert(value);
        }
      }();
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
    return fault_guard<GuardLayer::Entry>([&]() -> R {
      const Receiver held(self);
      if (!held) return Receiver::refused(), failure_value<R>();
      return fault_guard<GuardLayer::Body>([&] { return Body(*held, rest...); });
    });
  }
};

template <auto Body, class R, class... Rest>
struct SlotEntry<NoReceiver, Body, R (*)(Rest...)> {
  static R call(PyObject*, Rest... rest) {
    return guarded([&] { return Body(rest...); });
  }
};

template <const auto& D>
constexpr int method_flags() {
  using Decl = DeclOf<D>;
  int flags = Decl::kNumParams == 0 ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS;
  if (Decl::kKind == EntryKind::Class) flags |= METH_CLASS;
  if (Decl::kKind == EntryKind::Static) flags |= METH_STATIC;
  return flags;
}

}  // namespace entry_internal
}  // namespace zelkmodel::python
