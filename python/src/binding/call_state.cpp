#include "binding/call_state.hpp"

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zelkmodel::python::detail {
namespace {

// The change `state` makes to the counts when it enters the slots (sign 1) or leaves (-1).
void count(const CallState& state, int sign) noexcept {
  if (state.kept) num_kept.fetch_add(sign, std::memory_order_relaxed);
  if (state.recorded) num_recorded.fetch_add(sign, std::memory_order_relaxed);
}

// The thread's states, one per call stack that has one, keyed by its identity: a handful as a
// rule, but as many as the greenlets paused inside calls. A thread can end with states left (a
// greenlet paused inside a call and never resumed): its thread state may be gone by then, so
// their objects are leaked, not released, and stop counting.
class Slots {
 public:
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (auto& [owner, state] : states_) {
      count(state, -1);
      (void)state.kept.release();
      (void)state.recorded.exc.release();
      (void)state.recorded.callers.release();
    }
  }

  const CallState* find(const void* owner) const noexcept {
    const auto it = states_.find(owner);
    return it == states_.end() ? nullptr : &it->second;
  }

  CallState exchange(const void* owner, CallState state) noexcept {
    auto it = states_.find(owner);
    if (it == states_.end()) {
      if (!state) return {};
      // A failed insertion leaves the table and `state` as they were: the caller releases
      // it, and the call loses it.
      try {
        it = states_.try_emplace(owner).first;
      } catch (const std::bad_alloc&) {
        return state;
      }
    }
    count(it->second, -1);
    count(state, 1);
    std::swap(it->second, state);
    if (!it->second) states_.erase(it);
    return state;
  }

  void recount() const noexcept {
    int kept = 0;
    int recorded = 0;
    for (const auto& [owner, state] : states_) {
      kept += state.kept ? 1 : 0;
      recorded += state.recorded ? 1 : 0;
    }
    num_kept.store(kept, std::memory_order_relaxed);
    num_recorded.store(recorded, std::memory_order_relaxed);
  }

 private:
  std::unordered_map<const void*, CallState> states_;  // never an empty state
};

thread_local Slots slots;

// greenlet's C API: the table of functions its capsule holds, with the places of those used.
constexpr std::size_t kType = 0;        // PyTypeObject: greenlet's type
constexpr std::size_t kGetCurrent = 4;  // PyObject* (void): the running greenlet, a new reference
constexpr std::size_t kIsMain = 8;      // int (PyObject*): whether it is its thread's main greenlet
using GetCurrent = PyObject* (*)();
using IsMain = int (*)(PyObject*);

// The table, once found; kept, as greenlet's extension module is never unloaded. Read and set
// under the interpreter lock.
void* const* greenlet_api = nullptr;

// The count of shared objects the process had loaded when the table was last looked for in
// vain: a greenlet runs only once greenlet's extension is loaded, so until that count grows the
// answer stands. UINT64_MAX: never looked for.
std::uint64_t searched_at_loads = UINT64_MAX;

struct Loads {
  std::uint64_t count = 0;
  bool greenlet = false;  // greenlet's extension is among them
};

// The loaded objects' count and, when `names` is set, whether greenlet's extension module
// (`_greenlet.<suffix>`) is one of them. Takes only the loader's list lock, which the loader
// holds while it links an object into the list, not while the object's constructors run.
Loads loaded_objects(bool names) noexcept {
  struct Walk {
    Loads seen;
    bool names;
  } walk{{}, names};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) noexcept -> int {
        auto& w = *static_cast<Walk*>(data);
        w.seen.count = info->dlpi_adds;
        if (!w.names) return 1;
        const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::string_view file = path.substr(path.rfind('/') + 1);
        w.seen.greenlet = file.starts_with("_greenlet.");
        return w.seen.greenlet ? 1 : 0;
      },
      &walk);
  return walk.seen;
}

// greenlet's type among the classes derived directly from `object`: static, as only an
// extension module makes it, and named by greenlet. nullptr when absent (an error may be left
// pending). Runs no code of the caller's: the list is built from the interpreter's own table.
PyTypeObject* find_greenlet_type() noexcept {
  PyObject* const derived = PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                                                "__subclasses__", nullptr);
  if (derived == nullptr || !PyList_Check(derived)) {
    Py_XDECREF(derived);
    return nullptr;
  }
  PyTypeObject* found = nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(derived) && found == nullptr; ++i) {
    PyObject* const o = PyList_GET_ITEM(derived, i);
    if (!PyType_Check(o)) continue;
    auto* const type = reinterpret_cast<PyTypeObject*>(o);
    if ((PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) == 0 &&
        std::string_view(type->tp_name) == "greenlet.greenlet") {
      found = type;  // a static type outlives the list
    }
  }
  Py_DECREF(derived);
  return found;
}

// The table of greenlet's `type`: its capsule in the module of its `getcurrent`, which greenlet
// sets on the class too. nullptr when it cannot be read (no memory; the module's globals
// cleared at exit), an error possibly left pending.
void* const* api_of(PyTypeObject* type) noexcept {
  PyObject* const dict = PyType_GetDict(type);
  if (dict == nullptr) return nullptr;
  PyObject* get_current = nullptr;
  const int got = PyDict_GetItemStringRef(dict, "getcurrent", &get_current);
  Py_DECREF(dict);
  if (got <= 0) return nullptr;
  PyObject* const module =
      PyCFunction_Check(get_current) ? PyCFunction_GetSelf(get_current) : nullptr;  // borrowed
  PyObject* capsule = nullptr;
  if (module != nullptr && PyModule_Check(module)) {
    (void)PyDict_GetItemStringRef(PyModule_GetDict(module), "_C_API", &capsule);
  }
  Py_DECREF(get_current);
  void* const* api = nullptr;
  if (capsule != nullptr && PyCapsule_IsValid(capsule, "greenlet._C_API")) {
    api = static_cast<void* const*>(PyCapsule_GetPointer(capsule, "greenlet._C_API"));
  }
  Py_XDECREF(capsule);
  return api != nullptr && api[kType] == type ? api : nullptr;
}

// greenlet's table, found from the running interpreter's classes, never from `sys.modules`
// and never by an import; nullptr while greenlet's type is not made, or its table cannot be
// read. Looked for again only once another object is loaded, or while greenlet's extension is
// loaded but its module is still being made. Every call it makes fails rather than aborts while
// the interpreter ends, and the pending exception is left to the caller.
void* const* find_greenlet_api() noexcept {
  if (loaded_objects(false).count == searched_at_loads) return nullptr;
  const Loads loads = loaded_objects(true);
  PyTypeObject* const type = find_greenlet_type();
  void* const* const api = type != nullptr ? api_of(type) : nullptr;
  if (api == nullptr && (type != nullptr || !loads.greenlet)) searched_at_loads = loads.count;
  return api;
}

// The identity `frameless_call_stack` last gave on this thread, and the thread state's id and
// context version it was taken at. greenlet bumps the version as it switches into any greenlet
// (CPython's context variables cache their values by it, so a greenlet that did not would read
// another's), and the id is never reused: while both stand, the same stack runs.
struct LastFrameless {
  std::uint64_t thread = 0;
  std::uint64_t version = 0;
  const void* own = nullptr;
  bool known = false;
};

thread_local LastFrameless last_frameless;

// The running greenlet unless it is its thread's main one, asked of greenlet's `api`; nullptr
// also when greenlet fails, an error possibly left pending. greenlet is written in C++ and may
// throw through its C functions (no memory for a thread's first greenlet state, a state already
// torn down): that failure is taken as any other.
const void* running_greenlet(void* const* api) noexcept {
  try {
    PyObject* const current = reinterpret_cast<GetCurrent>(api[kGetCurrent])();
    if (current == nullptr) return nullptr;
    const void* const own =
        reinterpret_cast<IsMain>(api[kIsMain])(current) == 0 ? current : nullptr;
    Py_DECREF(current);  // the thread's greenlet state holds it while it runs
    return own;
  } catch (...) {
    return nullptr;
  }
}

// The identity of the running frameless stack, asked of greenlet.
const void* ask_greenlet() noexcept {
  HeldException pending = HeldException::take();
  if (greenlet_api == nullptr) greenlet_api = find_greenlet_api();
  // The thread's main greenlet runs the stack that was there before greenlet, which is nullptr
  // whether greenlet was found when its state was filed or not.
  const void* const own = greenlet_api != nullptr ? running_greenlet(greenlet_api) : nullptr;
  // What failed (no memory) is dropped for what was pending; the stack then has nullptr.
  restore_exception(std::move(pending));
  return own;
}

}  // namespace

const void* frameless_call_stack() noexcept {
  const PyThreadState* const ts = PyThreadState_GetUnchecked();
  LastFrameless& last = last_frameless;
  if (last.known && last.thread == ts->id && last.version == ts->context_ver) return last.own;
  const void* const own = ask_greenlet();
  // Read after asking: greenlet may have run other greenlets meanwhile, and come back.
  last = {ts->id, ts->context_ver, own, true};
  return own;
}

const CallState* find_state(const void* owner) noexcept { return slots.find(owner); }

CallState exchange_state(const void* owner, CallState state) noexcept {
  return slots.exchange(owner, std::move(state));
}

void recount_after_fork() noexcept { slots.recount(); }

}  // namespace zelkmodel::python::detail
