#include "zelkmodel/core/cancel.hpp"

#include <atomic>

namespace zelkmodel::core {
namespace {

// Installed once by the embedding program, read only when a countdown runs out.
std::atomic<CancelCheck> installed{nullptr};

}  // namespace

CancelCheck set_cancel_check(CancelCheck check) noexcept {
  return installed.exchange(check, std::memory_order_acq_rel);
}

CancelCheck cancel_check() noexcept { return installed.load(std::memory_order_acquire); }

std::unexpected<ZelkModelError> interrupted() { return fail(ErrorKind::Interrupted); }

// A stopped poll keeps its countdown at zero, so that every later count answers stop.
bool CancelPoll::ask() noexcept {
  if (!stopped_) {
    const CancelCheck check = cancel_check();
    stopped_ = check != nullptr && check();
  }
  countdown_ = stopped_ ? 0 : kCancelPollSteps;
  return stopped_;
}

}  // namespace zelkmodel::core
