// The classes PySampleIterator (the values of one row) and PySamplesIterator (all rows of a
// solution: iterable, measurable, indexable, listable and printable).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "sol/sample/view.hpp"

namespace zelkmodel::python {
namespace {

// ---- PySampleIterator --------------------------------------------------------------------

struct ValueCursor {
  RowRef row;
  // The column the next step will read; it also moves on when that lookup fails.
  std::uint64_t position = 0;
};

// The row a cursor walks is fixed at creation: read without the hold, which guards the position.
using ValuesFixed = Unboxed<HeldValue<ValueCursor>>;

// The full width of the row, not what is left: with 5 columns and 2 values taken, len() is still
// 5.
Py_ssize_t values_len(const HeldValue<ValueCursor>& cursor) {
  const auto solution = cursor.value.row.solution.read();
  return static_cast<Py_ssize_t>(solution->num_columns());
}

// Any failed lookup ends the iteration; its error is dropped.
PyObject* values_next(ValueCursor& cursor) {
  // The position advances before the lookup. With 3 columns, positions 0 to 2 give values; the
  // fourth call fails at position 3 and leaves 4 behind.
  const std::size_t position = static_cast<std::size_t>(cursor.position++);
  const Result<core::Assignment> value = row_value(cursor.row, position);
  // For tp_iternext a nullptr without an exception set means exhausted, which Python turns into
  // StopIteration.
  if (!value) return nullptr;
  return assignment_to_python(*value);
}

// Length goes through the plain view of the cursor and only the step through the exclusive hold,
// because only the step changes anything.
PyType_Slot values_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<ValueCursor>),
    slot(Py_mp_length, slot_entry<ValuesFixed, values_len>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, slot_entry<ExclusiveHold<ValueCursor>, values_next>),
    {0, nullptr},
};

PyType_Spec values_spec = {
    .name = "builtins.PySampleIterator",
    .basicsize = sizeof(Held<ValueCursor>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = values_slots,
};

TypeCell values_cell{&values_spec};

// ---- PySamplesIterator -------------------------------------------------------------------

struct RowCursor {
  SolutionCell solution;
  std::uint64_t next = 0;
};

// As for the values: the solution is fixed at creation, the hold guards the position.
using RowsFixed = Unboxed<HeldValue<RowCursor>>;

// Counts all rows now in the solution, however many the iterator has already given out.
Py_ssize_t rows_len(const HeldValue<RowCursor>& cursor) {
  return static_cast<Py_ssize_t>(cursor.value.solution.read()->num_rows());
}

PyObject* rows_next(RowCursor& cursor) {
  // Moves on past the end too. With 2 rows the third call ends the loop and leaves `next` at 3, so
  // a row added later at index 2 is skipped and only one at index 3 would be returned.
  const std::uint64_t row = cursor.next++;
  // The read guard is a temporary of this condition, so the lock is released before the view is
  // created.
  if (row >= cursor.solution.read()->num_rows()) return nullptr;
  return new_sample_view(cursor.solution, row);
}

// One int of a `PySamplesIndex`, compared at its full value: `value` is nullopt beyond the
// 64-bit range, where every row and column count is exceeded.
struct BigIndex {
  // Kept beside `value` for the sign test and for error messages, which show the number in full
  // even when it has no 64-bit form.
  PyRef number;
  std::optional<std::uint64_t> value;
};

// An int in the signed 128-bit range; nullopt with TypeError otherwise.
std::optional<BigIndex> big_index(PyObject* o) {
  PyRef number = PyRef::steal(index_of(o));
  if (!number) return std::nullopt;
  // Sixteen bytes are the 128-bit limit. The buffer's content is not used afterwards; only the
  // size reported by the call matters.
  unsigned char bytes[16];
  const Py_ssize_t needed =
      PyLong_AsNativeBytes(number.get(), bytes, sizeof bytes, Py_ASNATIVEBYTES_NATIVE_ENDIAN);
  if (needed < 0) return std::nullopt;
  // The size includes the sign bit: -2**127 fits in 16 bytes, while 2**127 needs a 17th and is
  // refused.
  if (needed > static_cast<Py_ssize_t>(sizeof bytes)) {
    raise(PyExc_TypeError, "int too big to convert");
    return std::nullopt;
  }
  // The all-ones result is both the error mark and the valid number 2**64 - 1, so only a pending
  // exception tells them apart. 2**64 - 1 is stored; 2**64 and -1 both leave `value` empty.
  const unsigned long long v = PyLong_AsUnsignedLongLong(number.get());
  std::optional<std::uint64_t> value;
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();  // negative (refused by the caller) or beyond 64 bits
  } else {
    value = v;
  }
  return BigIndex{std::move(number), value};
}

bool refuse_negative(const BigIndex& i) {
  // The sign is taken from the Python number because `value` is empty for -1 and for 2**64 alike.
  // -1 is refused here, while 2**64 passes and is later reported as out of bounds.
  const PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return false;
  const int negative = PyObject_RichCompareBool(i.number.get(), zero.get(), Py_LT);
  // A failed comparison returns -1 with its exception already set, so nothing is raised on top of
  // it.
  if (negative < 0) return false;
  if (negative == 1) {
    const std::optional<std::string> number = str_text(i.number.get());
    if (number) raise(PyExc_ValueError, "Expected a non-negative number, received: " + *number);
    return false;
  }
  return true;
}

// `PySamplesIndex`: a sample index, or a (sample, column) pair.
using SamplesIndex = std::variant<BigIndex, std::pair<BigIndex, BigIndex>>;

// Only a tuple of exactly two items will do; a list such as [0, 1] is refused by the first test.
// The items are converted in order, so when both are bad the first one gives the error.
std::optional<std::pair<BigIndex, BigIndex>> index_pair(PyObject* o) {
  if (!PyTuple_Check(o)) return cast_error(o, "PyTuple"), std::nullopt;
  if (PyTuple_GET_SIZE(o) != 2) {
    raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " +
                                std::to_string(PyTuple_GET_SIZE(o)));
    return std::nullopt;
  }
  std::optional<BigIndex> i = big_index(PyTuple_GET_ITEM(o, 0));
  if (!i) return std::nullopt;
  std::optional<BigIndex> j = big_index(PyTuple_GET_ITEM(o, 1));
  if (!j) return std::nullopt;
  return std::pair(std::move(*i), std::move(*j));
}

// Tries a single int first, then a pair. If both fail, one union error carries both reasons, and a
// negative number is refused only after one of the forms has matched.
std::optional<SamplesIndex> samples_index(const char* param, PyObject* o) {
  std::optional<SamplesIndex> index;
  if (std::optional<BigIndex> i = big_index(o)) {
    index.emplace(std::move(*i));
  } else {
    // The first failure must be taken before index_pair runs: it is needed for the union error,
    // and the second attempt must not start with an exception pending.
    std::optional<Reason> sample_reason = take_field_error("PySamplesIndex::Sample");
    std::optional<std::pair<BigIndex, BigIndex>> pair = index_pair(o);
    if (!pair) {
      std::optional<Reason> pair_reason = take_field_error("PySamplesIndex::Pair");
      raise_union_error("PySamplesIndex", {"Sample", "Pair"}, {&sample_reason, &pair_reason});
      rewrap_type_error(param);
      return std::nullopt;
    }
    index.emplace(std::move(*pair));
  }
  // Checked outside the two attempts, so -1 gives the ValueError about a non-negative number and
  // not the union error, which would say that neither form matched.
  if (auto* pair = std::get_if<std::pair<BigIndex, BigIndex>>(&*index)) {
    if (!refuse_negative(pair->first) || !refuse_negative(pair->second)) return std::nullopt;
  } else if (!refuse_negative(std::get<BigIndex>(*index))) {
    return std::nullopt;
  }
  return index;
}

constexpr auto kIndex = arg<Conv<samples_index, "PySamplesIndex">>("index");

// An empty `value` is too large for every count and so is never below. Once this returns true,
// `*i.value` may be read, which rows_subscript relies on.
bool below(const BigIndex& i, std::size_t n) { return i.value && *i.value < n; }

PyObject* rows_subscript(const HeldValue<RowCursor>& cursor, PyObject* key) {
  const std::optional<SamplesIndex> index = slot_arg<kIndex>(key);
  if (!index) return nullptr;
  const SolutionCell& cell = cursor.value.solution;
  const std::size_t rows = cell.read()->num_rows();
  const std::size_t columns = cell.read()->num_columns();
  // A single index gives a live view of the row, a pair gives one number.
  if (const BigIndex* i = std::get_if<BigIndex>(&*index)) {
    if (!below(*i, rows)) {
      // Uses the kept Python number, so an index like 2**70 appears in the message with all its
      // digits.
      const std::optional<std::string> number = str_text(i->number.get());
      if (!number) return nullptr;
      return raise(PyExc_IndexError, "index '" + *number + "' out of bounds for '" +
                                         std::to_string(rows) + "' num samples");
    }
    return new_sample_view(cell, *i->value);
  }
  const auto& [i, j] = std::get<std::pair<BigIndex, BigIndex>>(*index);
  // One bad half is enough, and the message shows both. With 2 rows and 3 columns, (5, 0) gives
  // "index '(5, 0)' out of bounds for '(2, 3)' (num samples, sample len)".
  if (!below(i, rows) || !below(j, columns)) {
    const std::optional<std::string> first = str_text(i.number.get());
    if (!first) return nullptr;
    const std::optional<std::string> second = str_text(j.number.get());
    if (!second) return nullptr;
    return raise(PyExc_IndexError, "index '(" + *first + ", " + *second +
                                       ")' out of bounds for '(" + std::to_string(rows) + ", " +
                                       std::to_string(columns) + ")' (num samples, sample len)");
  }
  // The cell is read as a double, so a pair index returns a float even where tolist() gives an int
  // for the same cell.
  const double value =
      (*cell.read())[static_cast<std::size_t>(*i.value), static_cast<std::size_t>(*j.value)];
  return PyFloat_FromDouble(value);
}

constexpr auto kToList = method<RowsFixed>("tolist").returns("list[list[int | float]]");
PyObject* rows_tolist(const HeldValue<RowCursor>& cursor) {
  // The rows are copied inside the block below, whose end releases the lock; the nested Python
  // lists are then built from the copies.
  std::vector<std::vector<core::Assignment>> rows;
  {
    const auto solution = cursor.value.solution.read();
    for (const core::SampleView row : solution->samples()) rows.push_back(row.to_vec());
  }
  return list_of(rows, [](const std::vector<core::Assignment>& row) {
    return list_of(row, assignment_to_python);
  });
}

// "{\n  [0, 1]: 3,\n  [1, 1]: 1\n}": rows paired with their counts, the shorter deciding.
PyObject* rows_str(const HeldValue<RowCursor>& cursor) {
  // Without rows the loop adds nothing and the text is "{\n\n}".
  std::string out = "{\n";
  {
    const auto solution = cursor.value.solution.read();
    // The smaller size keeps `counts()[row]` within its range: 3 rows with 2 counts print 2 lines.
    const std::size_t n = std::min(solution->num_rows(), solution->counts().size());
    for (std::size_t row = 0; row < n; ++row) {
      // The separator goes before each entry but the first, so no comma trails the last one.
      if (row > 0) out += ",\n";
      out += "  ";
      out += core::SampleView(*solution, row).text();
      out += ": ";
      out += std::to_string(solution->counts()[row]);
    }
  }
  out += "\n}";
  // The lock ended with the block above; the Python string is made from the finished text.
  return py_text(out);
}

// Needs the all-null entry at its end, where Python stops reading the methods.
PyMethodDef rows_methods[] = {
    def<kToList, rows_tolist>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot rows_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<RowCursor>),
    slot(Py_mp_length, slot_entry<RowsFixed, rows_len>),
    slot(Py_mp_subscript, slot_entry<RowsFixed, rows_subscript>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, slot_entry<ExclusiveHold<RowCursor>, rows_next>),
    slot(Py_tp_str, slot_entry<RowsFixed, rows_str>),
    {Py_tp_methods, rows_methods},
    {0, nullptr},
};

PyType_Spec rows_spec = {
    .name = "builtins.PySamplesIterator",
    .basicsize = sizeof(Held<RowCursor>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = rows_slots,
};

TypeCell rows_cell{&rows_spec};

}  // namespace

// Each call makes a cursor of its own, starting at 0, so nested loops over one row do not disturb
// each other.
PyObject* new_sample_iterator(RowRef row) {
  return new_held<ValueCursor>(values_cell.get(), ValueCursor{std::move(row), 0});
}

// Shares the solution with the caller but not the position: two iterators over one solution
// advance separately.
PyObject* new_samples_iterator(SolutionCell cell) {
  return new_held<RowCursor>(rows_cell.get(), RowCursor{std::move(cell), 0});
}

}  // namespace zelkmodel::python
