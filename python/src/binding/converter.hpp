// converter.hpp: the converter types that a parameter of an entry declaration (entry.hpp)
// names, so that the entry converts its arguments and the body receives typed values.
//
// A converter type `C` provides
//   using Value = ...;                                   // what the body receives
//   static std::optional<Value> convert(PyObject* o, const char* param);
//   static constexpr const char* kAnnotation = "...";    // the Python type it accepts
// `convert` gets a borrowed argument and the parameter's name from the declaration, which
// it uses in its error text; empty with the error set when the argument is refused. A
// converter that also accepts an absent argument (a parameter with a default that was not
// passed, `o == nullptr`) says so with `static constexpr bool kTakesAbsent = true`.
//
// Example:
//   constexpr auto kScale = method<Hold>("scale", arg<F64>("factor"), opt<OrNone<Str>>("name", "None"));
//   PyObject* scale(Content& c, double factor, std::optional<std::string_view> name);
#pragma once

#include <Python.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "binding/args.hpp"
#include "binding/hold.hpp"

namespace zelkmodel::python {

/// What a converter type provides (see the banner).
template <class C>
concept Converter = requires(PyObject* o, const char* param) {
  typename C::Value;
  { C::convert(o, param) } -> std::same_as<std::optional<typename C::Value>>;
  { C::kAnnotation } -> std::convertible_to<const char*>;
};

/// Whether converter `C` accepts an absent argument.
template <class C>
inline constexpr bool kTakesAbsent = requires { requires C::kTakesAbsent; };

/// The text of an annotation given as a template argument: `Conv<f, "list[str]">`.
template <std::size_t N>
struct AnnotationText {
  char text[N];
  consteval AnnotationText(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

/// The argument itself, borrowed (nullptr when a parameter with a default was not passed):
/// for arguments the body hands on or reads in ways of its own.
struct Object {
  using Value = PyObject*;
  static constexpr const char* kAnnotation = "object";
  static constexpr bool kTakesAbsent = true;
  static std::optional<PyObject*> convert(PyObject* o, const char*) noexcept { return o; }
};

/// A `str` argument as UTF-8, viewing the argument's own buffer (`arg_str`).
struct Str {
  using Value = std::string_view;
  static constexpr const char* kAnnotation = "str";
  static std::optional<std::string_view> convert(PyObject* o, const char* param) {
    return arg_str(param, o);
  }
};

/// A `str` argument copied (`arg_string`).
struct String {
  using Value = std::string;
  static constexpr const char* kAnnotation = "str";
  static std::optional<std::string> convert(PyObject* o, const char* param) {
    return arg_string(param, o);
  }
};

/// A float argument (`arg_f64`).
struct F64 {
  using Value = double;
  static constexpr const char* kAnnotation = "float";
  static std::optional<double> convert(PyObject* o, const char* param) {
    return arg_f64(param, o);
  }
};

/// The converter of function `F`, `std::optional<V> F(const char* param, PyObject* o)`,
/// whose arguments are annotated `A`.
template <auto F, AnnotationText A>
struct Conv {
  using Value = typename std::invoke_result_t<decltype(F), const char*, PyObject*>::value_type;
  static constexpr const char* kAnnotation = A.text;
  static std::optional<Value> convert(PyObject* o, const char* param) { return F(param, o); }
};

namespace converter_internal {

template <const char* const& Text>
constexpr auto or_none_text() {
  constexpr std::string_view kSuffix = " | None";
  constexpr std::size_t n = std::char_traits<char>::length(Text);
  std::array<char, n + kSuffix.size() + 1> out{};
  for (std::size_t i = 0; i < n; ++i) out[i] = Text[i];
  for (std::size_t i = 0; i < kSuffix.size(); ++i) out[n + i] = kSuffix[i];
  return out;
}

template <class C>
inline constexpr auto kOrNoneText = or_none_text<C::kAnnotation>();

}  // namespace converter_internal

/// `C`, or nothing for None and for an absent argument.
template <Converter C>
struct OrNone {
  using Value = std::optional<typename C::Value>;
  static constexpr const char* kAnnotation = converter_internal::kOrNoneText<C>.data();
  static constexpr bool kTakesAbsent = true;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    if (o == nullptr || o == Py_None) return Value();
    std::optional<typename C::Value> v = C::convert(o, param);
    if (!v) return std::nullopt;
    return Value(std::move(*v));
  }
};

/// What a held argument gives the body.
enum class HeldUse : unsigned char {
  /// The hold itself, kept until the body returns.
  Keep,
  /// A copy of the value, taken under a hold released at once, so that the body may run
  /// code that changes the argument meanwhile (its value is a shared cell or small).
  Copy,
};

/// An argument of the class `Type()` builds (exactly that class; named `Class` in the
/// error), whose objects are `Held<T>`, taken with a shared hold; a refused hold raises as
/// the receiver's does. The one converter of every held class.
template <class T, PyTypeObject* (*Type)(), AnnotationText Class, HeldUse Use>
struct HeldArg {
  using Value = std::conditional_t<Use == HeldUse::Keep, SharedHold<T>, T>;
  static constexpr const char* kAnnotation = Class.text;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    PyTypeObject* type = Type();
    if (type == nullptr) return std::nullopt;  // the class could not be built
    if (Py_TYPE(o) != type) return wrong_arg(param, o, Class.text), std::nullopt;
    SharedHold<T> hold(o);
    if (!hold) return SharedHold<T>::refused(), std::nullopt;
    if constexpr (Use == HeldUse::Keep) {
      return std::optional<Value>(std::move(hold));
    } else {
      return *hold;
    }
  }
};

}  // namespace zelkmodel::python
