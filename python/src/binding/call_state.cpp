#include "binding/call_state.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace zelkmodel::python::detail {
namespace {

// The change `state` makes to the counts when it enters the slots (sign 1) or leaves (-1).
void count(const CallState& state, int sign) noexcept {
  if (state.kept) num_kept.fetch_add(sign, std::memory_order_relaxed);
  if (state.recorded) num_recorded.fetch_add(sign, std::memory_order_relaxed);
}

struct Slot {
  const void* owner;
  CallState state;  // never empty
};

// The thread's states, one per call stack that has one: a handful as a rule, searched in order.
// A thread can end with states left (a greenlet paused inside a call and never resumed): its
// thread state may be gone by then, so their objects are leaked, not released, and stop
// counting.
class Slots {
 public:
  Slots() = default;
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots() {
    for (Slot& slot : slots_) {
      count(slot.state, -1);
      (void)slot.state.kept.release();
      (void)slot.state.recorded.exc.release();
      (void)slot.state.recorded.callers.release();
    }
  }

  Slot* find(const void* owner) noexcept {
    const auto it = std::ranges::find(slots_, owner, &Slot::owner);
    return it == slots_.end() ? nullptr : &*it;
  }

  CallState exchange(const void* owner, CallState state) noexcept {
    Slot* const slot = find(owner);
    if (slot == nullptr) {
      if (state) {
        // Room first, so that a failure leaves `state` whole: the caller releases it, and the
        // call loses it.
        if (slots_.size() == slots_.capacity()) {
          try {
            slots_.reserve(2 * slots_.size() + 1);
          } catch (const std::bad_alloc&) {
            return state;
          }
        }
        slots_.push_back({owner, std::move(state)});
        count(slots_.back().state, 1);
      }
      return {};
    }
    count(slot->state, -1);
    count(state, 1);
    std::swap(slot->state, state);
    if (!slot->state) {
      if (slot != &slots_.back()) *slot = std::move(slots_.back());
      slots_.pop_back();
    }
    return state;
  }

  void recount() const noexcept {
    int kept = 0;
    int recorded = 0;
    for (const Slot& slot : slots_) {
      kept += slot.state.kept ? 1 : 0;
      recorded += slot.state.recorded ? 1 : 0;
    }
    num_kept.store(kept, std::memory_order_relaxed);
    num_recorded.store(recorded, std::memory_order_relaxed);
  }

 private:
  std::vector<Slot> slots_;
};

thread_local Slots slots;

}  // namespace

const CallState* find_state(const void* owner) noexcept {
  const Slot* const slot = slots.find(owner);
  return slot == nullptr ? nullptr : &slot->state;
}

CallState exchange_state(const void* owner, CallState state) noexcept {
  return slots.exchange(owner, std::move(state));
}

void recount_after_fork() noexcept { slots.recount(); }

}  // namespace zelkmodel::python::detail
