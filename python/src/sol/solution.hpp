// solution.hpp: PySolution, the Python handle of a solution, and what its method blocks share.
//
// A PySolution holds one `SolutionCell`; its views, iterators and capsules hold further
// handles of the same cell, so every holder sees every change. Each source file of the class
// contributes a method block (declared below) and the class table in general.cpp gathers
// them. Entry points take the object through `SolutionHold` (`SolutionHoldX` to change it),
// copy what they need under the cell's read lock and build Python objects only after
// releasing it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/entry.hpp"
#include "binding/hold.hpp"
#include "binding/py_ref.hpp"
#include "binding/shared.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::python {

/// The shared, locked solution behind a PySolution and everything made from it.
using SolutionCell = Shared<core::Solution>;

/// One row of a shared solution, as views hold it. The row is fixed; whether the solution
/// still has it is asked at every access.
struct RowRef {
  SolutionCell solution;
  std::uint64_t row;
};

using SolutionHold = SharedHold<SolutionCell>;
using SolutionHoldX = ExclusiveHold<SolutionCell>;

/// The class PySolution (borrowed), built on first use; nullptr with an exception set.
[[nodiscard]] PyTypeObject* solution_type();

/// A new PySolution over `solution` moved into a new cell: how every new, independent
/// solution reaches Python. nullptr with an exception set.
[[nodiscard]] PyObject* new_solution(core::Solution solution);
/// A new PySolution sharing `cell`.
[[nodiscard]] PyObject* new_solution(SolutionCell cell);

/// The cell of a PySolution, or nullptr when `o` is none (nothing raised). The class cannot
/// be subclassed, so the exact type is tested.
[[nodiscard]] const SolutionCell* solution_cell(PyObject* o);

/// A PySolution argument: a further handle to its cell, taken under a short shared hold;
/// TypeError "argument '{param}': ..." for another object, or the hold's RuntimeError.
using SolutionArg = HeldArg<SolutionCell, solution_type, "PySolution", copy_value<SolutionCell>>;

// ---- method blocks -------------------------------------------------------------------------

/// Properties: samples, counts, obj_values, raw_energies, results, runtime, sense,
/// variable_names, best_sample_idx (access.cpp; setters in setter.cpp).
MethodBlock solution_access_block();
/// `print` (io.cpp).
MethodBlock solution_io_block();
/// encode, serialize, decode, deserialize, _to_capsule, _from_capsule (ser.cpp).
MethodBlock solution_ser_block();
/// The static creation methods from_dict, from_dicts, from_arrays, from_counts,
/// from_random, from_many (see utils.hpp for the rules they share).
MethodBlock solution_creation_block();
/// Statistics and `aggregate`.
MethodBlock solution_convenience_block();
/// Column editing.
MethodBlock solution_modification_block();
/// Filtering.
MethodBlock solution_filter_block();

// ---- slots and setters defined beside their blocks ----------------------------------------

/// The objective values or raw energies given to a setter: None, or a one-dimensional
/// float64 array (copied), stored whatever its length.
using OptionalValues = std::optional<std::vector<double>>;
/// Such a value; nullopt with TypeError "argument '{param}': ..." (setter.cpp).
[[nodiscard]] std::optional<OptionalValues> optional_values_arg(const char* param, PyObject* value);
using OptionalValuesArg = Conv<optional_values_arg, "numpy.typing.NDArray[numpy.float64] | None">;
void store_obj_values(const SolutionCell& cell, OptionalValues values);
void store_raw_energies(const SolutionCell& cell, OptionalValues values);
void store_runtime(const SolutionCell& cell, core::Timing timing);

/// `str` and `repr` (io.cpp).
PyObject* solution_text(const SolutionCell& cell);
PyObject* solution_debug_text(const SolutionCell& cell);

}  // namespace zelkmodel::python
