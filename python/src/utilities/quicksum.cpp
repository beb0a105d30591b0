#include "utilities/quicksum.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/caller_code.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "utilities/operands.hpp"
#include "utilities/sum_batch.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {
namespace {

// Drawn items that nothing else can reach: standalone expressions whose object and content
// only the draw holds. Such an item cannot change before it is added, so its terms are
// recorded when it is drawn and the object is released at once: a long iterable of
// temporaries (`2.0 * x for x in ...`, `q * x * y for ...`) then never piles up in memory.
// Consecutive taken items of one environment share one run.
struct TakenRun {
  core::ArcEnv env;
  SumBatch batch;
};

// The items drawn from the iterable (an empty entry where a run of taken items begins), and
// the exception of the draw that ended it, if any (an iterator that raises on every draw would
// otherwise never end).
struct Drawn {
  std::vector<PyRef> items;
  std::vector<TakenRun> runs;  // in draw order, one per empty entry of `items`
  HeldException error;
};

bool take(Drawn& d, PyObject* item) {
  if (!is_expression(item) || Py_REFCNT(item) != 1) return false;
  const ExclusiveHold<PyExprContent> hold(item);
  const ExprCell* cell = hold ? hold->expr_cell() : nullptr;
  if (cell == nullptr || !cell->unique()) return false;
  // The draw holds the only reference to the object, and the object the only handle to the
  // cell: no other code, on any thread, can reach the expression, so it is read unlocked.
  core::Expression& e = cell->sole();
  if (d.items.empty() || d.items.back() || d.runs.back().env.id() != e.env_id()) {
    d.items.emplace_back();
    d.runs.push_back({e.env(), {}});
  }
  // The object is released right after: its parts are taken over, not copied.
  d.runs.back().batch.add(std::move(e));
  return true;
}

std::optional<Drawn> draw(PyObject* iterable) {
  PyRef it = PyRef::steal(iter_of(iterable));
  if (!it) return std::nullopt;
  Drawn d;
  const Py_ssize_t hint = by_caller([&] { return PyObject_LengthHint(iterable, 0); });
  if (hint > 0) d.items.reserve(static_cast<std::size_t>(hint));
  // A failing length hint only costs the reservation, unless it was Ctrl-C.
  if (!clear_unless_fatal()) return std::nullopt;
  CallerItems items(it.get());
  while (PyObject* item = items.next()) {
    PyRef owned = PyRef::steal(item);
    if (!take(d, item)) d.items.push_back(std::move(owned));
  }
  if (PyErr_Occurred()) {
    d.error = HeldException::take();
    // Ctrl-C or an exit stops the call before anything is summed.
    if (is_fatal(d.error.get())) return restore_exception(std::move(d.error)), std::nullopt;
  }
  return d;
}

// The value of attribute `name`, or nullptr when it is absent or its lookup raised.
PyRef carried(PyObject* item, PyObject* name) {
  PyObject* value = nullptr;
  if (PyObject_GetOptionalAttr(item, name, &value) < 0) (void)clear_unless_fatal();
  return PyRef::steal(value);
}

struct Names {
  PyRef expr = PyRef::steal(PyUnicode_InternFromString("_expr"));
  PyRef var = PyRef::steal(PyUnicode_InternFromString("_v"));
};

// What an item stands for: the item itself, or the PyExpression of its `_expr`, or the
// PyVariable of its `_v`. nullptr with TypeError when the attribute holds another class.
PyObject* unwrap(PyObject* item, const Names& names, PyRef& keep) {
  // This module's classes and plain numbers carry no such attribute and are not asked.
  if (is_expression(item) || variable_ref(item) != nullptr || PyFloat_CheckExact(item) ||
      PyLong_CheckExact(item)) {
    return item;
  }
  if (PyRef e = carried(item, names.expr.get())) {
    if (!is_expression(e.get())) return cast_error(e.get(), "PyExpression"), nullptr;
    keep = std::move(e);
    return keep.get();
  }
  // A lookup that raised Ctrl-C or an exit ends the call.
  if (exception_kept()) return nullptr;
  if (PyRef v = carried(item, names.var.get())) {
    if (variable_ref(v.get()) == nullptr) return cast_error(v.get(), "PyVariable"), nullptr;
    keep = std::move(v);
    return keep.get();
  }
  // A lookup that raised Ctrl-C or an exit ends the call.
  if (exception_kept()) return nullptr;
  return item;
}

// The environment of the last item that carries one, the drawn error raised when reached.
// Every item is unwrapped in order (its errors come first), but only the last carrier's
// environment is read. What an item's attribute gave is kept in `unwrapped` (one entry per
// item, empty where the item stands for itself) for the adding, so that each item is looked up
// once: a proxy whose `_expr` sums such proxies would otherwise be looked up twice per level.
std::optional<core::ArcEnv> infer_env(const Drawn& d, const Names& names,
                                      std::vector<PyRef>& unwrapped) {
  PyRef found;
  const TakenRun* found_taken = nullptr;  // the last carrier was taken, in this run
  const TakenRun* run = d.runs.data();
  unwrapped.reserve(d.items.size());
  for (const PyRef& item : d.items) {
    PyRef& keep = unwrapped.emplace_back();
    if (!item) {
      found_taken = run++;
      continue;
    }
    PyObject* o = unwrap(item.get(), names, keep);
    if (o == nullptr) return std::nullopt;
    if (variable_ref(o) != nullptr || is_expression(o)) {
      found = PyRef::borrow(o);
      found_taken = nullptr;
    }
  }
  if (d.error) {
    restore_exception(d.error);
    return std::nullopt;
  }
  if (found_taken != nullptr) return found_taken->env;
  if (const core::VarRef* v = found ? variable_ref(found.get()) : nullptr) return v->env();
  if (found) return as_held<PyExprContent>(found.get())->value.env();
  raise(Exc::StartCannotBeInferred, "start cannot be inferred and no active environment found.");
  return std::nullopt;
}

Status different() {
  return Status(std::unexpected(ZelkModelError(ErrorKind::DifferentEnvironments)));
}

// Records one item as its single addition would add it, after the same checks: the
// environment, then, for a variable, its existence. An item sharing the sum's content is added
// at once (the batch applied first), reading the sum as it then stands.
Status record(SumBatch& batch, const PyExprContent& sum, std::uint64_t env_id,
              const OpsOther& rhs) {
  if (const core::VarRef* v = rhs.var()) {
    if (v->env_id() != env_id) return different();
    if (Status s = v->check_living(); !s) return s;
    batch.add(v->id());
    return {};
  }
  if (const PyExprContent* e = rhs.expr()) {
    if (e->cell() == sum.cell()) {
      sum.write([&](core::Expression& total) { batch.apply_to(total); });
      return sum.apply_assign(Arith::Add, rhs.value);
    }
    return e->read([&](const core::Expression& f) -> Status {
      if (f.env_id() != env_id) return different();
      batch.add(f);
      return {};
    });
  }
  batch.add(std::get<double>(rhs.value));
  return {};
}

// Adds the items in order into `sum`, every kind through one batch applied under one write
// lock: at the end, or before the first failure is raised, so the sum keeps what the items
// before it added. `unwrapped` is what `infer_env` kept, or empty when the items are to be
// unwrapped here.
bool add_all(const PyExprContent& sum, Drawn& d, const Names& names,
             const std::vector<PyRef>& unwrapped) {
  const std::uint64_t env_id = sum.env().id();
  SumBatch batch;
  const auto flush = [&] {
    if (!batch.empty()) sum.write([&](core::Expression& e) { batch.apply_to(e); });
  };
  auto run = d.runs.begin();
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    PyObject* const item = d.items[i].get();
    if (item == nullptr) {
      if (run->env.id() != env_id) return flush(), error_to_exception(different().error()), false;
      batch.append(std::move(run->batch));
      ++run;
      continue;
    }
    PyRef keep;
    PyObject* o = item;
    if (unwrapped.empty()) {
      o = unwrap(item, names, keep);
      if (o == nullptr) return flush(), false;
    } else if (unwrapped[i]) {
      o = unwrapped[i].get();
    }
    const std::optional<OpsOther> rhs = ops_other(o);
    if (!rhs) return flush(), false;
    if (Status s = record(batch, sum, env_id, *rhs); !s) {
      return flush(), error_to_exception(s.error()), false;
    }
  }
  flush();
  if (d.error) {
    restore_exception(d.error);
    return false;
  }
  return true;
}

constexpr auto kQuicksum =
    module_function("quicksum",
                    arg<ObjectAs<"Iterable[PyExpression | PyVariable | _FloatLike]">>("iterable"),
                    opt<OrNone<ObjectOf<is_expression, "PyExpression">>>("start", "None"))
        .returns("PyExpression");

PyObject* quicksum(PyObject* iterable, std::optional<PyObject*> start_arg) {
  PyObject* const start = start_arg.value_or(nullptr);
  std::optional<Drawn> drawn = draw(iterable);
  if (!drawn) return nullptr;
  const Names names;
  if (!names.expr || !names.var) return nullptr;
  std::optional<PyExprContent> sum;
  std::vector<PyRef> unwrapped;
  if (start != nullptr) {
    sum = as_held<PyExprContent>(start)->value;
  } else if (std::optional<core::ArcEnv> active = context::peek()) {
    sum.emplace(core::Expression(std::move(*active)));
  } else {
    std::optional<core::ArcEnv> env = infer_env(*drawn, names, unwrapped);
    if (!env) return nullptr;
    sum.emplace(core::Expression(std::move(*env)));
  }
  if (!add_all(*sum, *drawn, names, unwrapped)) return nullptr;
  return new_expression(std::move(*sum));
}

PyMethodDef quicksum_method = def<kQuicksum, quicksum>();

}  // namespace

PyMethodDef* quicksum_def() { return &quicksum_method; }

}  // namespace zelkmodel::python
