#include "binding/call_state.hpp"

#include <cstddef>
#include <new>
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

// greenlet's C API: the table of functions its capsule holds, with the places of the two used.
constexpr std::size_t kGetCurrent = 4;  // PyObject* (void): the running greenlet, a new reference
constexpr std::size_t kIsMain = 8;      // int (PyObject*): whether it is its thread's main greenlet
using GetCurrent = PyObject* (*)();
using IsMain = int (*)(PyObject*);

// The table, once greenlet is imported; read and set under the interpreter lock. greenlet's
// extension module is never unloaded.
void* const* greenlet_api = nullptr;

// The table of the greenlet imported, or nullptr (an error may be left pending).
void* const* find_greenlet_api() noexcept {
  PyObject* module = nullptr;
  if (PyDict_GetItemStringRef(PyImport_GetModuleDict(), "greenlet._greenlet", &module) <= 0) {
    return nullptr;
  }
  PyObject* const capsule = PyObject_GetAttrString(module, "_C_API");
  Py_DECREF(module);
  if (capsule == nullptr) return nullptr;
  void* const api = PyCapsule_GetPointer(capsule, "greenlet._C_API");
  Py_DECREF(capsule);
  return static_cast<void* const*>(api);
}

}  // namespace

const void* frameless_call_stack() noexcept {
  HeldException pending = HeldException::take();
  if (greenlet_api == nullptr) greenlet_api = find_greenlet_api();
  const void* own = nullptr;
  if (greenlet_api != nullptr) {
    // The thread's main greenlet runs the stack that was there before greenlet, which is
    // nullptr whether greenlet was imported when its state was filed or not.
    PyObject* const current = reinterpret_cast<GetCurrent>(greenlet_api[kGetCurrent])();
    if (current != nullptr) {
      if (reinterpret_cast<IsMain>(greenlet_api[kIsMain])(current) == 0) own = current;
      Py_DECREF(current);  // the thread's greenlet state holds it while it runs
    }
  }
  // A failed lookup (no memory, greenlet finalised) leaves the stack the shared identity, and
  // its error is dropped for what was pending.
  restore_exception(std::move(pending));
  return own;
}

const CallState* find_state(const void* owner) noexcept { return slots.find(owner); }

CallState exchange_state(const void* owner, CallState state) noexcept {
  return slots.exchange(owner, std::move(state));
}

void recount_after_fork() noexcept { slots.recount(); }

}  // namespace zelkmodel::python::detail
