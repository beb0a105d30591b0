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

// Items that nothing else can reach: standalone expressions whose object and content only
// quicksum holds (an item just drawn, or the value of an item's `_expr` just looked up). Such an
// item cannot change or be seen before it is added, so its terms and environment are recorded
// at once and the object is released: a long iterable of temporaries (`2.0 * x for x in ...`)
// or of proxies whose `_expr` builds a fresh expression then never piles up in memory.
// Consecutive taken items of one environment share one run, which stands for the entries
// [first, end) of the items (an empty entry where drawn items were taken, the item itself where
// its looked-up value was) and is checked against the sum's environment where it begins.
struct TakenRun {
  core::ArcEnv env;
  SumBatch batch;
  std::size_t first = 0;
  std::size_t end = 0;
};

// The items drawn from the iterable (an empty entry where a run of taken items begins), and
// the exception of the draw that ended it, if any (an iterator that raises on every draw would
// otherwise never end).
struct Drawn {
  std::vector<PyRef> items;
  std::vector<TakenRun> runs;  // in the order of the entries they stand for
  HeldException error;
};

// Calls `f` with the expression of `o` and returns true when quicksum holds the only
// reference to `o` and `o` the only handle to its content: no other code, on any thread, can
// then reach the expression, so it is read unlocked (`o` is held exclusively meanwhile).
template <class F>
bool with_sole_expression(PyObject* o, F&& f) {
  if (!is_expression(o) || Py_REFCNT(o) != 1) return false;
  const ExclusiveHold<PyExprContent> hold(o);
  const ExprCell* cell = hold ? hold->expr_cell() : nullptr;
  if (cell == nullptr || !cell->unique()) return false;
  f(cell->sole());
  return true;
}

// Whether the last of `runs` ends at entry `at` and has the environment of `e`.
bool extends(const std::vector<TakenRun>& runs, std::size_t at, const core::Expression& e) {
  return !runs.empty() && runs.back().end == at && runs.back().env.id() == e.env_id();
}

// Takes the drawn `item` into the runs if nothing else can reach it.
bool take_drawn(Drawn& d, PyObject* item) {
  return with_sole_expression(item, [&](core::Expression& e) {
    const std::size_t at = d.items.size();
    if (!extends(d.runs, at, e)) {
      d.items.emplace_back();
      d.runs.push_back({e.env(), {}, at, at + 1});
    }
    // The object is released right after: its parts are taken over, not copied.
    d.runs.back().batch.add(std::move(e));
  });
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
    if (!take_drawn(d, item)) d.items.push_back(std::move(owned));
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
// environment is read. Each item is looked up here only, so that a proxy whose `_expr` sums
// such proxies is not looked up twice per level: what an attribute gave is taken into the runs
// of `d` when nothing else can reach it (an `_expr` that built it afresh), its environment read
// now and checked at its place in the adding; any other value (one that others hold: a cached
// expression, a variable) is kept in `unwrapped` (one entry per item, empty where the item
// stands for itself or was taken) for the adding, which reads it as it then stands.
std::optional<core::ArcEnv> infer_env(Drawn& d, const Names& names, std::vector<PyRef>& unwrapped) {
  PyRef found;
  std::optional<std::size_t> found_run;  // the last carrier was taken, in this run of `runs`
  std::vector<TakenRun> runs;  // those of `d` and those of taken values, in order: they replace d's
  runs.reserve(d.runs.size());
  auto drawn_run = d.runs.begin();
  unwrapped.reserve(d.items.size());
  for (const PyRef& item : d.items) {
    PyRef& keep = unwrapped.emplace_back();
    if (!item) {
      found_run = runs.size();
      runs.push_back(std::move(*drawn_run++));
      continue;
    }
    PyObject* o = unwrap(item.get(), names, keep);
    if (o == nullptr) return std::nullopt;
    const auto take = [&](core::Expression& e) {
      const auto i = static_cast<std::size_t>(&item - d.items.data());
      if (extends(runs, i, e)) {
        runs.back().end = i + 1;
      } else {
        runs.push_back({e.env(), {}, i, i + 1});
      }
      runs.back().batch.add(std::move(e));
    };
    if (o == keep.get() && with_sole_expression(o, take)) {
      found_run = runs.size() - 1;
      found = PyRef();
      keep = PyRef();  // released at once: its parts are taken over, not copied
      continue;
    }
    if (variable_ref(o) != nullptr || is_expression(o)) {
      found = PyRef::borrow(o);
      found_run.reset();
    }
  }
  d.runs = std::move(runs);
  if (d.error) {
    restore_exception(d.error);
    return std::nullopt;
  }
  if (found_run) return d.runs[*found_run].env;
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
// before it added. A run of taken items is checked against the sum's environment at its first
// entry and added whole. `unwrapped` is what `infer_env` kept, or empty when the items are to
// be unwrapped here; a kept value is released once added, as one unwrapped here is.
bool add_all(const PyExprContent& sum, Drawn& d, const Names& names,
             std::vector<PyRef>& unwrapped) {
  const std::uint64_t env_id = sum.env().id();
  SumBatch batch;
  const auto flush = [&] {
    if (!batch.empty()) sum.write([&](core::Expression& e) { batch.apply_to(e); });
  };
  auto run = d.runs.begin();
  const auto runs_end = d.runs.end();
  for (std::size_t i = 0, n = d.items.size(); i < n; ++i) {
    if (run != runs_end && run->first == i) {
      if (run->env.id() != env_id) return flush(), error_to_exception(different().error()), false;
      batch.append(std::move(run->batch));
      i = run->end - 1;
      ++run;
      continue;
    }
    PyObject* const item = d.items[i].get();
    PyRef keep;
    PyObject* o = item;
    if (unwrapped.empty()) {
      o = unwrap(item, names, keep);
      if (o == nullptr) return flush(), false;
    } else if (unwrapped[i]) {
      keep = std::move(unwrapped[i]);
      o = keep.get();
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
