// internal_fault.hpp: the one exception type, for states the code holds impossible.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::error {

/// Thrown only for broken invariants, never for expected failures (those are `Result`s).
/// The Python layer's fault guard catches it at every entry point and reports it.
/// A fault's message may quote whatever the code had at hand, so `what()` shows it by the
/// rule of every error text (`shown_within`): escaped, and within `kErrorTextBytes`.
class InternalFault : public std::logic_error {
 public:
  InternalFault(const std::string& message, std::source_location where);
  /// Where the fault was detected.
  [[nodiscard]] const std::source_location& where() const noexcept { return where_; }
  /// Where `what()` notes the cut of the message, and the bytes it left out; no bytes when
  /// the message is whole.
  [[nodiscard]] const CutNote& cut_note() const noexcept { return note_; }

 private:
  InternalFault(ShownText message, std::source_location where);

  std::source_location where_;
  CutNote note_;
};

/// A lock take refused while code of the embedding program runs inside an operation that
/// holds the lock (a signal handler run by the cancellation check, core/cancel.hpp). That
/// code caused the refusal, not a broken invariant: the Python layer raises it as an
/// ordinary exception, without a fault report. `exclusive`: the refused take was a write.
class LockRefused : public InternalFault {
 public:
  LockRefused(bool exclusive, const std::string& message, std::source_location where);
  [[nodiscard]] bool exclusive() const noexcept { return exclusive_; }

 private:
  bool exclusive_;
};

/// Throws `InternalFault` with `message` and the caller's location.
[[noreturn]] void internal_fault(const std::string& message,
                                 std::source_location where = std::source_location::current());

}  // namespace zelkmodel::error
