// lp_translator.hpp: models to and from LP text.
//
//   Result<core::Model> m = LpTranslator::translate(text);
//   Result<std::optional<std::string>> lp = LpTranslator::back_translate(*m, std::nullopt);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::translate {

/// Reads and writes LP text. A unit type: every member is static and pure.
///
/// What the writer writes reads back as the model written (`equal_contents`: objective,
/// constraints, every variable of the environment with its bounds and type, sense, name), its
/// variables created in name order and a constraint's left-side constant moved to its right
/// side, as `core::Constraint::create` moves it; a model the text cannot carry exactly (a name the
/// reader would take otherwise, a coefficient that is not finite) is refused with `Translation`
/// naming it. The reader and the writer take the same names.
struct LpTranslator {
  /// The model of `text`, as `lp::reader::parse` followed by `lp::reader::build_model` makes
  /// it, the first failure being the result; read in one pass into the reader's compact form
  /// instead (names interned once, plain sums evaluated without tokens), so the products'
  /// budget is max(2 * 10^5, 40 per byte of `text`) term entries, not 40 per token.
  [[nodiscard]] static Result<core::Model> translate(std::string_view text);

  /// `build_string`; without `path` the text, with `path` the text written there by
  /// `write_file` and nullopt. A failure while building touches no file.
  [[nodiscard]] static Result<std::optional<std::string>> back_translate(
      const core::Model& model, const std::optional<std::string>& path);

  /// The LP text of `model`: the header comments, the sense and the objective, "Subject To"
  /// and the constraints (a constant c on a left side, as substituting a number for a
  /// variable leaves one, written on the right side as rhs - c, rounded as
  /// `core::Constraint::create` rounds it (an infinity past the largest double): other readers drop
  /// a constant on the left; without one the right side as it stands), "Bounds" and a line for
  /// every Integer and Real variable of the environment ("x free", "x >= l", "l <= x <= u"; without
  /// a lower bound the two lines "x free" and "x <= u", since "x <= u" alone reads back with the
  /// lower bound 0), the Binaries and Generals lists of the variables the model uses, then of the
  /// environment's others, "End". Lines end with "\n" except the last. Fails with `Translation`
  /// "cannot create an LP file from a model with higher order terms", "LP files cannot contain
  /// variables of type SPIN" and "LP files cannot contain variables of type InvertedBinary"
  /// (an inverted twin in the environment: its "~" name would not read back), "LP files
  /// cannot contain the coefficient {} of {}" (or "the constant {}") for numbers that are
  /// not finite, "LP files cannot carry the {kind} name '{}': {reason}", and with the core's
  /// errors for removed variables. O(size of the text).
  [[nodiscard]] static Result<std::string> build_string(const core::Model& model);

  /// The LP text of `expr`: "[ quadratic terms ] / 2" (objective, coefficients doubled) or
  /// "[ ... ]" (constraint), then the linear terms, then the constant, with signs spaced
  /// ("2 x - 3 y + 4"); numbers in the shared shortest text. For the objective, every id of
  /// `constraint_ids` that the objective does not use adds "+ 0 name", and the text starts
  /// with a blank when it has any term.
  [[nodiscard]] static Result<std::string> write_expression(
      const core::Expression& expr, std::span<const core::VarId> constraint_ids, bool is_objective);

  /// Creates or truncates `path` (mode 0666 before the umask) and writes `text`. A failure
  /// is `Translation` "{system error text} (os error {number})"; a failed write may leave a
  /// partial file.
  [[nodiscard]] static Status write_file(std::string_view text, const std::string& path);
};

namespace lp {

/// `words` on lines joined by blanks: a word starts a new line when the current line holds
/// a word and its length plus the word's would exceed `width` (so a line may reach
/// `width` + 1); a longer word stands alone. Lengths count bytes.
[[nodiscard]] std::vector<std::string> wrap_lines(std::span<const std::string> words,
                                                  std::size_t width);

}  // namespace lp

}  // namespace zelkmodel::translate
