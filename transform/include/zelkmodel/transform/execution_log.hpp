// execution_log.hpp: the records of a run's steps, oldest first.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/transform/log_element.hpp"

namespace zelkmodel::transform {

/// An ordered list of `LogElement`, oldest first.
class ExecutionLog {
 public:
  ExecutionLog() = default;
  /// A log holding `elements`.
  explicit ExecutionLog(std::vector<LogElement> elements) : elements_(std::move(elements)) {}

  /// Appends the record built from the four arguments.
  void push(std::string pass_name, core::Timing timing, ActionType kind,
            std::optional<std::vector<LogElement>> components);

  /// The records in order; the span is valid until the next push.
  [[nodiscard]] std::span<const LogElement> elements() const noexcept { return elements_; }
  [[nodiscard]] std::size_t size() const noexcept { return elements_.size(); }
  [[nodiscard]] bool empty() const noexcept { return elements_.empty(); }
  /// The record at `i`. Precondition: i < size().
  [[nodiscard]] const LogElement& operator[](std::size_t i) const { return elements_[i]; }
  /// The records, moved out (for the components of an enclosing step).
  [[nodiscard]] std::vector<LogElement> into_elements() && { return std::move(elements_); }

 private:
  std::vector<LogElement> elements_;
};

}  // namespace zelkmodel::transform
