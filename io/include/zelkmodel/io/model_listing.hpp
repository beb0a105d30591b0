// model_listing.hpp: the LP-like listing of a model that its str shows, wrapped at 80 bytes.
//
//   Model: demo
//   Maximize
//     3 * x + 2 * y - i + 0.5 * r
//   Subject To
//     c0: x + y <= 1
//   Bounds
//     0 <= i <= 10
//   Binary
//     x y
//   Integer
//     i
//
// The listing is for reading only; the LP writer of the translators has its own format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// A text buffer that keeps lines within 80 bytes (the indent included) where it can: a
/// piece that would pass column 80 goes to a new line at the current indent. Lengths count
/// bytes, not characters. With a `poll`, long writes count their terms and variables on it
/// and stop, the text unfinished, once it has stopped.
class ModelWriter {
 public:
  static constexpr std::size_t kMaxLineLength = 80;

  explicit ModelWriter(RenderPoll* poll = nullptr) noexcept : poll_(poll) {}

  /// Appends `piece` whole. When the line would pass `kMaxLineLength`, first removes the
  /// Unicode white space at both ends of the text so far, then starts a new line. A piece
  /// longer than an indented empty line runs past column 80.
  void write(std::string_view piece);
  /// Starts a new line at the current indent.
  void newline();
  /// Appends one blank, or starts a new line when the line already holds 80 bytes or more.
  void separator();
  /// Writes `piece` with a `separator` on each side.
  void write_padded(std::string_view piece);
  /// Writes the terms of `expr`: higher-order terms as "x * y * z" in store order, quadratic
  /// terms "x * y" by row and column, linear terms by id, then the offset; terms with
  /// coefficient 0.0 are skipped; the first term carries its sign ("-x", "-2.5 * x"), later
  /// ones " + " or " - "; a coefficient of 1 is left out. Writes nothing for no terms.
  void write_expression(const core::Expression& expr);

  /// Lines started later begin 2 blanks further in; `dedent` undoes it. Precondition of
  /// `dedent`: an `indent` to undo.
  void indent() noexcept { indent_ += 2; }
  void dedent() noexcept { indent_ -= 2; }

  /// The text written so far.
  [[nodiscard]] const std::string& text() const noexcept { return buffer_; }

  /// Counts `units` of work on the poll; true when the writing must stop.
  [[nodiscard]] bool cancelled(std::uint64_t units = 1) noexcept {
    return poll_ != nullptr && poll_->cancelled(units);
  }

 private:
  // A term of the expression being written: after a separator unless it is the first.
  void write_piece(std::string_view piece);

  RenderPoll* poll_;
  std::string buffer_;
  std::size_t line_length_ = 0;
  std::size_t indent_ = 0;
  bool first_term_ = true;
};

/// Writes the listing of `model` into `writer` (normally fresh) and returns it: the name,
/// the sense, the objective, "Subject To" with each constraint under its collection key
/// (omitted without constraints), "Bounds" for every Integer and Real variable of the
/// environment, used or not (omitted when there is none), then one section per variable
/// type that has variables (Binary, InvertedBinary, Spin, Integer, Real), names in
/// environment order. No final line break. Numbers are the number text, -0.0 as "-0".
/// A variable that an expression holds but the environment no longer does is named
/// "<deleted>". Takes the read lock of an environment per expression and once for the
/// sections. O(terms + variables + text).
[[nodiscard]] ModelWriter write_model(ModelWriter writer, const core::Model& model);

}  // namespace zelkmodel::io
