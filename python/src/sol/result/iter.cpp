// The class PyResultIterator: one PyResultView per row, the row count read at every step.
#include <cstdint>
#include <utility>

#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "sol/result/view.hpp"

namespace zelkmodel::python {
namespace {

struct RowCursor {
  SolutionCell solution;
  std::uint64_t next = 0;
};

// The position advances on every call, also past the end, so an iterator resumes only once
// the solution has grown beyond it.
PyObject* iterator_next(RowCursor& cursor) {
  const std::uint64_t row = cursor.next++;
  if (row >= cursor.solution.read()->num_rows()) return nullptr;
  return new_result_view(cursor.solution, row);
}

PyType_Slot iterator_slots[] = {
    slot(Py_tp_dealloc, held_dealloc<RowCursor>),
    slot(Py_tp_iter, iterator_self),
    slot(Py_tp_iternext, slot_entry<ExclusiveHold<RowCursor>, iterator_next>),
    {0, nullptr},
};

PyType_Spec iterator_spec = {
    .name = "builtins.PyResultIterator",
    .basicsize = sizeof(Held<RowCursor>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = iterator_slots,
};

TypeCell iterator_cell{&iterator_spec};

}  // namespace

PyObject* new_result_iterator(SolutionCell cell) {
  return new_held<RowCursor>(iterator_cell.get(), RowCursor{std::move(cell), 0});
}

}  // namespace zelkmodel::python
