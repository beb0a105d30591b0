// mps_translator.hpp: models to and from MPS text.
//
//   Result<core::Model> m = MpsTranslator::translate(text);
//   Result<std::optional<std::string>> mps = MpsTranslator::back_translate(*m, std::nullopt);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::translate {

/// Reads free-format MPS text and writes fixed-layout MPS text (fields apart by two blanks).
/// A unit type: every member is static and pure.
///
/// A model over Binary, Integer and Real variables with at most quadratic terms reads back
/// from its text as the model written (`equal_contents`), every variable of the environment
/// included and a constraint's left-side constant moved to its right side, as
/// `core::Constraint::create` moves it; names the text cannot carry exactly (white space, control
/// characters, a row named MARKER, an empty model name, a column name the variable name rule
/// refuses, as a decoded environment may hold) are refused with `Translation` naming them, and
/// the reader refuses the same names. An Integer variable's bounds are written with LI and UI,
/// so that one with bounds [0, 1] reads back as an Integer, not as a Binary.
struct MpsTranslator {
  /// `mps::reader::parse` followed by `mps::reader::build_model`.
  [[nodiscard]] static Result<core::Model> translate(std::string_view text);

  /// `build_string`; without `path` the text, with `path` the text written there by
  /// `write_file` and nullopt. A failure while building touches no file.
  [[nodiscard]] static Result<std::optional<std::string>> back_translate(
      const core::Model& model, const std::optional<std::string>& path);

  /// The MPS text of `model`: NAME, OBJSENSE, ROWS (the objective row "OBJ", or "OBJ_{k}"
  /// when a constraint is named OBJ, then one row per constraint, "C{k}" for a constraint
  /// without a name), COLUMNS (columns in byte order of their names, integer columns between
  /// INTORG/INTEND markers), RHS, BOUNDS (the variables the model uses, then the
  /// environment's others; the sets are named "RHS{k}" and "BND{k}" with the least k >= 1
  /// that makes no row or column name), QUADOBJ and QCMATRIX when there are quadratic terms, and
  /// ENDATA without a line break after it. A variable without a linear coefficient gets the column
  /// entry "OBJ 0.0" so that it reads back. A row's RHS value is the constraint's rhs less the
  /// constant c of its left side (as substituting a number for a variable leaves one): rhs - c,
  /// rounded as `core::Constraint::create` rounds it (an infinity past the largest double,
  /// written "inf"); the objective's constant is the objective row's negated RHS value. Fails
  /// with `Translation` "MPS files cannot contain variables of type {}" (a Spin or
  /// InvertedBinary variable anywhere in the environment), "MPS files cannot contain
  /// higher-order objective terms" and "... constraint terms", "MPS files cannot contain the
  /// constant {}" for a left side's constant that is not finite; the core's errors for removed
  /// variables pass through.
  [[nodiscard]] static Result<std::string> build_string(const core::Model& model);

  /// Creates or truncates `path` (mode 0666 before the umask) and writes `text`. A failure
  /// is `Translation` "{system error text} (os error {number})".
  [[nodiscard]] static Status write_file(std::string_view text, const std::string& path);
};

namespace mps {

/// The text of every numeric field: a whole finite value with one decimal ("3.0", "-2.0",
/// "0.0"), any other value in the shared shortest text without exponent ("0.5",
/// "0.0000001", "1e-17" as "0.00000000000000001", "inf", "NaN").
[[nodiscard]] std::string format_value(double value);

}  // namespace mps

}  // namespace zelkmodel::translate
