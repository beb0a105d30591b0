#include "zelkmodel/core/cancel.hpp"

#include <atomic>

namespace zelkmodel::core {
namespace {

// Installed once by the embedding program, read only when a countdown runs out.
std::atomic<CancelCheck> installed{nullptr};

// Checks running on all threads: another thread may run while a check's code waits for the
// interpreter, and meet the asking operation's locks too.
std::atomic<int> num_running{0};

}  // namespace

CancelCheck set_cancel_check(CancelCheck check) noexcept {
  return installed.exchange(check, std::memory_order_acq_rel);
}

CancelCheck cancel_check() noexcept { return installed.load(std::memory_order_acquire); }

bool check_running() noexcept { return num_running.load(std::memory_order_acquire) != 0; }

std::unexpected<ZelkModelError> interrupted() { return fail(ErrorKind::Interrupted); }

// A stopped poll keeps its countdown at zero, so that every later count answers stop.
bool CancelPoll::ask() noexcept {
  if (!stopped_) {
    const CancelCheck check = cancel_check();
    if (check != nullptr) {
      num_running.fetch_add(1, std::memory_order_acq_rel);
      stopped_ = check();
      num_running.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
  countdown_ = stopped_ ? 0 : kCancelPollSteps;
  return stopped_;
}

}  // namespace zelkmodel::core
