#include "binding/entry.hpp"

#include <optional>
#include <string_view>
#include <type_traits>

#include "binding/fault_guard.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"

namespace zelkmodel::python {

PyObject* negate_equality(PyObject* a, PyObject* b) {
  // Guarded: the truth of what another operand's `__eq__` returned is refused in words the
  // module makes.
  return guarded([&]() -> PyObject* {
    // Not PyObject_RichCompareBool: its identity shortcut would make `x != x` False even
    // where `x == x` is False (NaN bounds).
    const PyRef eq = PyRef::steal(PyObject_RichCompare(a, b, Py_EQ));
    if (!eq) return nullptr;
    const int truth = truth_of(eq.get());
    if (truth < 0) return nullptr;
    return PyBool_FromLong(!truth);
  });
}

// The signatures a declaration writes, checked where the rules meet: `$self` or `$cls` or
// nothing first, defaults after their names, the doc body last.
namespace {

constexpr bool doc_is(const auto& text, std::string_view expected) {
  return std::string_view(text.data(), text.size() - 1) == expected;
}

constexpr auto kInstance = method<NoReceiver>("get", "key", opt("default", "None")).doc("Body.");
static_assert(doc_is(kDocText<kInstance>, "get($self, key, default=None)\n--\n\nBody."));
static_assert(kInstance.required == 1);
static_assert(entry_internal::method_flags<kInstance>() == (METH_FASTCALL | METH_KEYWORDS));

constexpr auto kNoArgs = class_method("_from_ctx");
static_assert(doc_is(kDocText<kNoArgs>, "_from_ctx($cls)\n--\n\n"));
static_assert(entry_internal::method_flags<kNoArgs>() == (METH_NOARGS | METH_CLASS));

constexpr auto kStatic = static_method("_from_capsule", "capsule");
static_assert(doc_is(kDocText<kStatic>, "_from_capsule(capsule)\n--\n\n"));
static_assert(entry_internal::method_flags<kStatic>() ==
              (METH_FASTCALL | METH_KEYWORDS | METH_STATIC));

constexpr auto kFunction = module_function("quicksum", "iterable", opt("start", "None"));
static_assert(doc_is(kDocText<kFunction>, "quicksum(iterable, start=None)\n--\n\n"));
static_assert(entry_internal::method_flags<kFunction>() == (METH_FASTCALL | METH_KEYWORDS));

constexpr auto kConstructor = constructor("PyBounds", opt("lower", "..."), opt("upper", "..."));
static_assert(doc_is(kDocText<kConstructor>, "PyBounds(lower=..., upper=...)\n--\n\n"));
static_assert(kConstructor.required == 0);

// What a body receives per parameter, and the annotation each converter gives.
constexpr auto kTyped = method<NoReceiver>(
    "put", arg<Str>("key"), "value", opt<F64>("weight", "1.0"), opt<OrNone<F64>>("limit", "None"));
static_assert(doc_is(kDocText<kTyped>, "put($self, key, value, weight=1.0, limit=None)\n--\n\n"));
template <std::size_t I>
using TypedAt = entry_internal::Delivered<kTyped, I>;
static_assert(std::is_same_v<TypedAt<0>, std::string_view>);
static_assert(std::is_same_v<TypedAt<1>, PyObject*>);
static_assert(std::is_same_v<TypedAt<2>, std::optional<double>>);
static_assert(std::is_same_v<TypedAt<3>, std::optional<double>>);
static_assert(std::string_view(decltype(kTyped)::kAnnotations[0]) == "str");
static_assert(std::string_view(decltype(kTyped)::kAnnotations[1]) == "object");
static_assert(std::string_view(decltype(kTyped)::kAnnotations[3]) == "_FloatLike | None");

// What the stubs read of a declaration: its result type and the described parameters; neither
// reaches the doc.
constexpr auto kDescribed =
    method<NoReceiver>("put", arg<Str>("key"),
                       arg<ObjectAs<"Callable[[], int]">>("make").about("gives the value"))
        .returns("int")
        .overload("(key: str, make: Callable[[], int]) -> int");
static_assert(doc_is(kDocText<kDescribed>, "put($self, key, make)\n--\n\n"));
constexpr const StubInfo& kDescribedStub = entry_internal::kStubInfo<kDescribed>;
static_assert(std::string_view(kDescribedStub.result) == "int");
static_assert(kDescribedStub.num_params == 2 && kDescribedStub.params[0].about == nullptr);
static_assert(std::string_view(kDescribedStub.params[1].annotation) == "Callable[[], int]");
static_assert(std::string_view(kDescribedStub.params[1].about) == "gives the value");
static_assert(kDescribedStub.num_overloads == 1 &&
              std::string_view(kDescribedStub.overloads[0]).starts_with("(key: str"));

}  // namespace

}  // namespace zelkmodel::python
