// converter.hpp: the converter types that a parameter of an entry declaration (entry.hpp)
// names, so that the entry converts its arguments and the body receives typed values.
//
// A converter type `C` provides
//   using Value = ...;                                   // what the body receives
//   static std::optional<Value> convert(PyObject* o, const char* param);
//   static constexpr const char* kAnnotation = "...";    // the Python type it accepts, as
//                                                        // the typed stubs write it
// `convert` gets a borrowed argument and the parameter's name from the declaration, which
// it uses in its error text; empty with the error set when the argument is refused. A
// converter that also accepts an absent argument (a parameter with a default that was not
// passed, `o == nullptr`) says so with `static constexpr bool kTakesAbsent = true`.
//
// Example:
//   constexpr auto kScale =
//       method<Hold>("scale", arg<F64>("factor"), opt<OrNone<Str>>("name", "None"));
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
#include "binding/exceptions.hpp"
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

/// The argument itself, as `Object` gives it, whose type the stubs name `A` (a callable, an
/// iterable) though the entry takes any object and the body checks it.
template <AnnotationText A>
struct ObjectAs : Object {
  static constexpr const char* kAnnotation = A.text;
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

/// A float argument (`arg_f64`). The stubs' `_FloatLike` is what the interpreter's float
/// conversion takes, but for arrays (anything hashable with `__float__` or `__index__`; a 0-d
/// array converts at run time, but the stubs cannot tell it from others); every annotation of
/// a number read as a float names it, and SupportsIndex where an integer is read through
/// `__index__`.
struct F64 {
  using Value = double;
  static constexpr const char* kAnnotation = "_FloatLike";
  static std::optional<double> convert(PyObject* o, const char* param) { return arg_f64(param, o); }
};

/// The converter of function `F`, `std::optional<V> F(const char* param, PyObject* o)`,
/// whose arguments are annotated `A`.
template <auto F, AnnotationText A>
struct Conv {
  using Value = typename std::invoke_result_t<decltype(F), const char*, PyObject*>::value_type;
  static constexpr const char* kAnnotation = A.text;
  static std::optional<Value> convert(PyObject* o, const char* param) { return F(param, o); }
};

/// The converter of function `F`, `std::optional<V> F(PyObject* o)`, which knows no
/// parameter name: a TypeError it raises is raised again as "argument '{param}': {}"
/// (`rewrap_type_error`).
template <auto F, AnnotationText A>
struct Rewrapped {
  using Value = typename std::invoke_result_t<decltype(F), PyObject*>::value_type;
  static constexpr const char* kAnnotation = A.text;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    std::optional<Value> v = F(o);
    if (!v) rewrap_type_error(param);
    return v;
  }
};

namespace converter_internal {

template <const char* const&... Parts>
constexpr auto join_text() {
  constexpr std::size_t n = (std::char_traits<char>::length(Parts) + ... + 0);
  std::array<char, n + 1> out{};
  std::size_t at = 0;
  for (const char* part : {Parts...}) {
    for (; *part != '\0'; ++part) out[at++] = *part;
  }
  return out;
}

inline constexpr const char* kNoneSuffix = " | None";

}  // namespace converter_internal

/// The annotations (or other texts) `Parts` joined into one, at compile time: a NUL-ended
/// array. Each part is a `static constexpr const char*` (a converter's `kAnnotation`).
template <const char* const&... Parts>
inline constexpr auto kJoinedText = converter_internal::join_text<Parts...>();

/// Pieces of the annotations that converters join.
namespace annotation_part {
inline constexpr const char* kTuple = "tuple[";
inline constexpr const char* kSequence = "Sequence[";
inline constexpr const char* kComma = ", ";
inline constexpr const char* kClose = "]";
}  // namespace annotation_part

namespace converter_internal {

template <class C>
inline constexpr auto kOrNoneText = kJoinedText<C::kAnnotation, kNoneSuffix>;

template <class T, auto Take>
struct Taken {
  using type = decltype(Take(std::declval<const T&>()));
};
template <class T>
struct Taken<T, nullptr> {
  using type = SharedHold<T>;
};

}  // namespace converter_internal

/// `C`, or nothing for None and for an absent argument.
template <Converter C>
struct OrNone {
  using Value = std::optional<typename C::Value>;
  static constexpr const char* kAnnotation = converter_internal::kOrNoneText<C>.data();
  static constexpr bool kTakesAbsent = true;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    // In place: g++ 12 takes a moved empty optional inside an optional for uninitialised.
    if (o == nullptr || o == Py_None) return std::optional<Value>(std::in_place);
    std::optional<typename C::Value> v = C::convert(o, param);
    if (!v) return std::nullopt;
    return Value(std::move(*v));
  }
};

/// How a converter words the refusal of an object of another class. Both texts reach users
/// and differ between methods of long standing, so each method keeps its own.
enum class Refusal : unsigned char {
  /// "argument '{param}': '{type}' object cannot be converted to '{Class}'" (`wrong_arg`).
  CannotConvert,
  /// "argument '{param}': expected {Class}, got {type}".
  Expected,
};

/// An object that `Find(o)` recognises, given to the body as the pointer `Find` returns
/// (valid while the argument lives). `Find` returns nullptr for other objects, with an error
/// set only when the class could not be built; others are refused with a TypeError naming
/// `Class`, worded as `How` says.
template <auto Find, AnnotationText Class, Refusal How = Refusal::CannotConvert>
struct Found {
  using Value = std::invoke_result_t<decltype(Find), PyObject*>;
  static constexpr const char* kAnnotation = Class.text;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    const Value found = Find(o);
    if (found != nullptr) return found;
    if (PyErr_Occurred()) return std::nullopt;
    if constexpr (How == Refusal::CannotConvert) {
      wrong_arg(param, o, Class.text);
    } else {
      raise(PyExc_TypeError,
            "expected " + std::string(Class.text) + ", got " + quoted_type_name(o));
      rewrap_type_error(param);
    }
    return std::nullopt;
  }
};

/// An object that `Is(o)` accepts, given to the body as the object itself (borrowed); others
/// are refused with TypeError "argument '{param}': ..." naming `Class`.
template <auto Is, AnnotationText Class>
struct ObjectOf {
  using Value = PyObject*;
  static constexpr const char* kAnnotation = Class.text;
  static std::optional<PyObject*> convert(PyObject* o, const char* param) {
    if (Is(o)) return o;
    return wrong_arg(param, o, Class.text), std::nullopt;
  }
};

/// A copy of a held value, for `HeldArg`'s `Take`.
template <class T>
T copy_value(const T& v) {
  return v;
}

/// An argument of the class `Type()` builds (exactly that class; named `Class` in the
/// error), whose objects are `Held<T>`, taken with a shared hold; a refused hold raises as
/// the receiver's does. The one converter of every held class.
///
/// Without `Take` the body receives the hold itself, kept until it returns. With `Take` the
/// body receives `Take(value)`, made under a hold released at once, so that the body may run
/// code that changes the argument meanwhile (`copy_value<T>` where the value is a shared
/// cell or small, a deep copy where the body must not see later changes).
template <class T, PyTypeObject* (*Type)(), AnnotationText Class, auto Take = nullptr>
struct HeldArg {
  static constexpr bool kKeep = std::is_same_v<decltype(Take), std::nullptr_t>;
  using Value = typename converter_internal::Taken<T, Take>::type;
  static constexpr const char* kAnnotation = Class.text;
  static std::optional<Value> convert(PyObject* o, const char* param) {
    std::optional<Value> v = item(o);
    if (!v) rewrap_type_error(param);
    return v;
  }
  /// As `convert`, for an item of a sequence (`sequence_arg` names the parameter).
  static std::optional<Value> item(PyObject* o) {
    PyTypeObject* type = Type();
    if (type == nullptr) return std::nullopt;  // the class could not be built
    if (Py_TYPE(o) != type) return cast_error(o, Class.text), std::nullopt;
    SharedHold<T> hold(o);
    if (!hold) return SharedHold<T>::refused(), std::nullopt;
    if constexpr (kKeep) {
      return std::optional<Value>(std::move(hold));
    } else {
      return Take(*hold);
    }
  }
};

}  // namespace zelkmodel::python
