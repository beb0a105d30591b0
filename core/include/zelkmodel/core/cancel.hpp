// cancel.hpp: stopping long loops on request, through a plain callback.
//
// The embedding program installs one check for the process; long loops count their work in a
// `CancelPoll` and ask the check every `kCancelPollSteps` units. When it answers stop, the
// operation returns `interrupted()` and commits nothing: what it was changing stays as it was.
//
// Locks: the check may run code of the embedding program (the Python module runs signal
// handlers) while the asking operation holds locks, and that code may take one of them. It
// runs there, not after the operation, because only there can its answer let the operation
// go on: a handler that returns normally must not cost the call its work. So a take that
// such code makes and the lock refuses is its own failure, not a fault of the library: while
// a check runs, `refuse_take` (rw_lock.hpp) throws `error::LockRefused`, which the Python
// layer raises as an ordinary RuntimeError inside that code. When the code lets it (or any
// other exception) escape, the check answers stop and the operation fails unchanged.
//
//   CancelPoll poll;
//   for (const Row& row : rows) {
//     if (poll.cancelled(row.size())) return interrupted();
//     ...
//   }
#pragma once

#include <cstdint>
#include <expected>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// Answers whether the running operation must stop; it is called on the thread that runs the
/// loop and must not throw. Once it has answered stop during an operation it should keep
/// answering so until the operation ends, since work that follows a stopped step (a fallback,
/// the next item) may poll again.
using CancelCheck = bool (*)() noexcept;

/// Installs `check` for every thread; nullptr, the initial state, never stops. Returns the
/// check it replaces. Install it before loops run: a loop may still ask the previous one.
CancelCheck set_cancel_check(CancelCheck check) noexcept;

/// The check installed now (nullptr for none).
[[nodiscard]] CancelCheck cancel_check() noexcept;

/// Units of work between two questions to the check: a unit is about one term, id, row or
/// token, so that a question comes well within a millisecond and costs nothing measurable.
inline constexpr std::uint64_t kCancelPollSteps = 4096;

/// Whether a check is running now, on any thread (see Locks above).
[[nodiscard]] bool check_running() noexcept;

/// The failure of an operation the check stopped: `Interrupted`.
[[nodiscard]] std::unexpected<ZelkModelError> interrupted();

/// A loop's countdown to the next question. Keep one per operation on the stack (or in the
/// object that does the work) and pass it down, so that nested short loops add up; the hot
/// path is one decrement and a branch.
class CancelPoll {
 public:
  /// Counts `units` of work; true when the check answered stop, now or at an earlier question
  /// of this poll (a stopped poll stays stopped).
  [[nodiscard]] bool cancelled(std::uint64_t units = 1) noexcept {
    if (units < countdown_) [[likely]] {
      countdown_ -= units;
      return false;
    }
    return ask();
  }

  /// Whether the check has answered stop to this poll.
  [[nodiscard]] bool stopped() const noexcept { return stopped_; }

 private:
  [[nodiscard, gnu::cold, gnu::noinline]] bool ask() noexcept;

  std::uint64_t countdown_ = kCancelPollSteps;
  bool stopped_ = false;
};

}  // namespace zelkmodel::core
