// format_opt.hpp: the options every text rendering takes, and the solution print options.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::io {

/// Row or column layout of a printed solution table.
enum class PrintLayout : std::uint8_t { Row, Column };

/// Where a solution table puts the per-sample metadata.
enum class ShowMetadata : std::uint8_t { Before, After, Hide };

/// The options of the Python solution `print`. The printers rely on `max_line_len` >= 5 and
/// the other limits >= 1; the Python layer refuses smaller values before building them.
struct SolutionPrintOptions {
  std::uint64_t max_line_len = 80;
  std::uint64_t max_col_len = 5;
  std::uint64_t max_lines = 10;
  std::uint64_t max_var_name_len = 10;
  ShowMetadata show_metadata = ShowMetadata::After;
  PrintLayout layout = PrintLayout::Column;
};

/// The cancellation countdown of one rendering. It counts into a `core::CancelPoll` in
/// blocks, through a call the compiler cannot see into: inlined into a rendering loop, the
/// poll's cold question makes the compiler continue the loop in a copy optimized for size,
/// which costs the loop more than the question saves.
class RenderPoll {
 public:
  /// Counts `units` of work; true when the check answered stop (and from then on).
  [[nodiscard]] bool cancelled(std::uint64_t units = 1) noexcept {
    if (units < left_) [[likely]] {
      left_ -= units;
      return false;
    }
    return pass_on(units);
  }

  /// Whether the check has answered stop.
  [[nodiscard]] bool stopped() const noexcept { return poll_.stopped(); }

 private:
  static constexpr std::uint64_t kBlock = 256;

  // Hands the block counted so far and `units` to the poll.
  [[nodiscard]] bool pass_on(std::uint64_t units) noexcept;

  std::uint64_t left_ = kBlock;
  core::CancelPoll poll_;
};

/// Which text a renderer writes: the default case (every Python str and repr), the plain
/// core text, or the solution print options (only a solution's `print` builds these).
/// `poll`, when set, is asked by the loops over terms, rows and variables: once it has
/// stopped, a renderer leaves its text unfinished and the caller drops it (`try_str`).
struct FormatOpt {
  enum class Case : std::uint8_t { Default, Plain, PySol };
  Case kind = Case::Default;
  SolutionPrintOptions sol{};
  RenderPoll* poll = nullptr;

  /// Counts `units` of rendering work on `poll`; true when the rendering must stop.
  [[nodiscard]] bool cancelled(std::uint64_t units = 1) const noexcept {
    return poll != nullptr && poll->cancelled(units);
  }

  static constexpr FormatOpt plain() { return FormatOpt{Case::Plain, {}, nullptr}; }
  static constexpr FormatOpt py_sol(const SolutionPrintOptions& o) {
    return {Case::PySol, o, nullptr};
  }
};

/// "row" or "column", byte for byte; nullopt otherwise.
[[nodiscard]] std::optional<PrintLayout> parse_print_layout(std::string_view text) noexcept;
/// "before", "after" or "hide", byte for byte; nullopt otherwise.
[[nodiscard]] std::optional<ShowMetadata> parse_show_metadata(std::string_view text) noexcept;

/// The ValueError texts for a refused spelling: "Invalid spec '{}'. Expected one of ...".
inline constexpr std::string_view kPrintLayoutChoices = "'row', 'column'";
inline constexpr std::string_view kShowMetadataChoices = "'before', 'after', 'hide'";

}  // namespace zelkmodel::io
