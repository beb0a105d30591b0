// PyQuboTranslator and PyQubo: models to and from dense QUBO matrices.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "binding/static_class.hpp"
#include "model/model.hpp"
#include "translate/model/args.hpp"
#include "translate/translators.hpp"
#include "types/enums.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/translate/qubo_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::python {
namespace {

using translate::Qubo;
using translate::QuboTranslator;

// ---- PyQubo ------------------------------------------------------------------------------

struct FreeMatrix {
  void operator()(double* p) const noexcept { std::free(p); }
};

// The record with the upper triangle of its matrix (rows one after another, row r from
// column r on), in memory the system hands out zeroed (calloc) that the translator fills in
// place: half the values of the matrix, each written once.
struct QuboValue {
  Qubo record;  // its own `matrix` stays empty
  std::unique_ptr<double, FreeMatrix> upper;
};

// The full symmetric matrix of `q` into `out` (n x n, row-major). Row r takes its lower part
// from column r of the rows above, whose lines hold the values of the next rows too.
void expand(const QuboValue& q, double* out) {
  const auto n = static_cast<std::size_t>(q.record.n);
  const double* upper = q.upper.get();
  std::vector<const double*> rows(n);  // rows[r][c] = M[r][c] for c >= r
  for (std::size_t r = 0, start = 0; r < n; start += n - r, ++r) rows[r] = upper + start - r;
  for (std::size_t r = 0; r < n; ++r) {
    double* row = out + r * n;
    for (std::size_t c = 0; c < r; ++c) row[c] = rows[c][r];
    std::copy(rows[r] + r, rows[r] + n, row + r);
  }
}

PyObject* py_text(const std::string& s) {
  return PyUnicode_FromStringAndSize(s.data(), std::ssize(s));
}

using QuboRecord = Unboxed<QuboValue>;

// A new array at every access, so changing one changes nothing else: an empty n x n float64
// array from NumPy, written once.
constexpr auto kMatrix =
    property<QuboRecord>("matrix").returns("numpy.typing.NDArray[numpy.float64]");
PyObject* qubo_matrix(const QuboValue& q) {
  const auto n = static_cast<Py_ssize_t>(q.record.n);
  PyRef numpy_module = PyRef::steal(PyImport_ImportModule("numpy"));
  if (!numpy_module) return nullptr;
  PyRef array = PyRef::steal(PyObject_CallMethod(numpy_module.get(), "empty", "((nn))", n, n));
  if (!array) return nullptr;
  const std::optional<numpy::ArrayRef> view = numpy::inspect(array.get());
  if (!view) return nullptr;
  expand(q, reinterpret_cast<double*>(const_cast<std::byte*>(view->data)));
  return array.release();
}

constexpr auto kOffset = property<QuboRecord>("offset").returns("float");
PyObject* qubo_offset(const QuboValue& q) { return PyFloat_FromDouble(q.record.offset); }

constexpr auto kVtype = property<QuboRecord>("vtype").returns("PyVtype");
PyObject* qubo_vtype(const QuboValue& q) {
  return new_enum(EnumId::Vtype, static_cast<std::uint8_t>(q.record.vtype));
}

constexpr auto kVariableNames = property<QuboRecord>("variable_names").returns("list[str]");
PyObject* qubo_variable_names(const QuboValue& q) {
  return list_of(q.record.variable_names, py_text);
}

constexpr auto kName = property<QuboRecord>("name").returns("str");
PyObject* qubo_name(const QuboValue& q) { return py_text(q.record.name); }

PyGetSetDef qubo_getset[] = {
    prop<kMatrix, qubo_matrix>(), prop<kOffset, qubo_offset>(),
    prop<kVtype, qubo_vtype>(),   prop<kVariableNames, qubo_variable_names>(),
    prop<kName, qubo_name>(),     {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot qubo_slots[] = {
    slot(Py_tp_dealloc, boxed_dealloc<QuboValue>),
    {Py_tp_getset, qubo_getset},
    {0, nullptr},
};

PyType_Spec qubo_spec = {
    .name = "builtins.PyQubo",
    .basicsize = sizeof(Boxed<QuboValue>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = qubo_slots,
};

TypeCell qubo_cell{&qubo_spec};

// ---- to_zm -------------------------------------------------------------------------------

// QuboType: a two-dimensional float64 array (F64), else a two-dimensional int64 array (I64).
std::optional<numpy::ArrayRef> qubo_arg(const char* param, PyObject* o) {
  if (std::optional<numpy::ArrayRef> a = typed_array(o, numpy::Dtype::Float64, 2)) return a;
  std::optional<Reason> f64_reason = take_field_error("QuboType::F64");
  if (!f64_reason) return std::nullopt;
  if (std::optional<numpy::ArrayRef> a = typed_array(o, numpy::Dtype::Int64, 2)) return a;
  std::optional<Reason> i64_reason = take_field_error("QuboType::I64");
  raise_union_error("QuboType", {"F64", "I64"}, {&f64_reason, &i64_reason});
  rewrap_type_error(param);
  return std::nullopt;
}

// The array checked as `qubo_arg` checks it, given to the body as the object: converting
// the later arguments may run Python code that changes it, so the body looks at it again.
struct QuboArg {
  using Value = PyObject*;
  static constexpr const char* kAnnotation =
      "numpy.typing.NDArray[numpy.float64] | numpy.typing.NDArray[numpy.int64]";
  static std::optional<PyObject*> convert(PyObject* o, const char* param) {
    if (!qubo_arg(param, o)) return std::nullopt;
    return o;
  }
};

struct ToZmArgs {
  std::optional<double> offset;
  std::optional<std::vector<std::string>> names;
  std::optional<std::string> name;
  std::optional<core::Vtype> vtype;
};

// The array's elements in its memory order as float64: the array's own memory when it holds
// aligned float64 values, else a converted copy kept in `copy`. A Fortran-ordered array thus
// arrives transposed, which gives the same model: only the diagonal and the sums of mirrored
// elements enter it.
Result<std::span<const double>> dense_matrix(const numpy::ArrayRef& a, std::vector<double>& copy) {
  if (a.layout == numpy::Layout::Strided) error::internal_fault("failed to convert to slice");
  // A matrix with more columns than rows would otherwise be read as its first n x n values.
  if (a.shape[0] != a.shape[1]) {
    std::string text = "QUBO matrix must be square, got ";
    types::append_integer(text, std::uint64_t{a.shape[0]});
    text += " x ";
    types::append_integer(text, std::uint64_t{a.shape[1]});
    return fail(ErrorKind::Translation, std::move(text));
  }
  if (a.dtype == numpy::Dtype::Float64 &&
      reinterpret_cast<std::uintptr_t>(a.data) % alignof(double) == 0) {
    return std::span(reinterpret_cast<const double*>(a.data), a.size);
  }
  copy.resize(a.size);
  for (std::size_t i = 0; i < a.size; ++i) {
    copy[i] = a.dtype == numpy::Dtype::Float64 ? a.element<double>(i)
                                               : static_cast<double>(a.element<std::int64_t>(i));
  }
  return std::span<const double>(copy);
}

constexpr auto kToZm = static_method("to_zm", arg<QuboArg>("qubo"), arg<OrNone<F64>>("offset"),
                                     arg<OrNone<SequenceOf<str_item, "str">>>("variable_names"),
                                     arg<OrNone<String>>("name"), arg<OrNone<VtypeArg>>("vtype"))
                           .returns("PyModel");
PyObject* translator_to_zm(PyObject* qubo_o, std::optional<double> offset,
                           std::optional<std::vector<std::string>> names,
                           std::optional<std::string> name, std::optional<core::Vtype> vtype) {
  ToZmArgs in{offset, std::move(names), std::move(name), vtype};
  const std::optional<numpy::ArrayRef> qubo = qubo_arg(kToZm.names[0], qubo_o);
  if (!qubo) return nullptr;
  // The array is read in place: nothing runs Python code while the translator reads it.
  std::vector<double> copy;
  const Result<std::span<const double>> matrix = dense_matrix(*qubo, copy);
  if (!matrix) return error_to_exception(matrix.error());
  Result<core::Model> model = QuboTranslator::translate(
      *matrix, qubo->shape[0], in.vtype, in.offset, std::move(in.names), std::move(in.name));
  if (!model) return error_to_exception(model.error());
  return new_model(std::move(*model));
}

// ---- from_zm -----------------------------------------------------------------------------

constexpr auto kFromZm = static_method("from_zm", arg<ModelArg>("model")).returns("PyQubo");
PyObject* translator_from_zm(const SharedHold<PyModelContent>& hold) {
  std::unique_ptr<double, FreeMatrix> upper;
  Result<Qubo> qubo = QuboTranslator::back_translate_into(
      *hold->model.read(), translate::QuboLayout::UpperTriangle, [&](std::uint64_t count) {
        // At least one value, so that an empty matrix is no null pointer.
        upper.reset(
            static_cast<double*>(std::calloc(std::max<std::uint64_t>(count, 1), sizeof(double))));
        if (!upper) throw std::bad_alloc();
        return upper.get();
      });
  if (!qubo) return error_to_exception(qubo.error());
  return box<QuboValue>(qubo_cell.get(), QuboValue{std::move(*qubo), std::move(upper)});
}

auto translator_methods =
    method_table(std::array{def<kToZm, translator_to_zm>(), def<kFromZm, translator_from_zm>()});

StaticClass translator_cell("builtins.PyQuboTranslator", translator_methods.data());

}  // namespace

PyTypeObject* qubo_translator_type() { return translator_cell.get(); }
PyTypeObject* qubo_type() { return qubo_cell.get(); }

}  // namespace zelkmodel::python
