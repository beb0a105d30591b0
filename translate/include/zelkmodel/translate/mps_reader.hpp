// mps_reader.hpp: the two stages of reading free-format MPS text: `parse` walks the lines
// once into a `ParsedMps`, `build_model` creates the variables, objective and constraints.
//
//   Result<ParsedMps> parsed = mps::reader::parse("NAME demo\nROWS\n N obj\nCOLUMNS\n"
//                                                 " x obj 1\nENDATA");
//   Result<core::Model> model = mps::reader::build_model(std::move(*parsed));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/bounds.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::translate {

/// A column: a name of a COLUMNS or BOUNDS data line, with what the text says about it.
struct MpsColumn {
  std::string name;
  /// Inside an INTORG block, or named by an LI or UI bound.
  bool integer = false;
  /// Named by a BV bound, or an integer column bounded to [0, 1] that no LI or UI bound
  /// names (after the last line).
  bool binary = false;
  /// Lower and upper bound; absent without a BOUNDS line (an integer column without one
  /// gets [0, 1] after the last line).
  std::optional<core::Bounds> bounds;
};

/// A coefficient of the column with index `column` into `ParsedMps::columns`.
struct MpsTerm {
  std::uint32_t column;
  double value;
};

/// A quadratic entry over two column names, as the file lists it.
struct MpsQuadraticTerm {
  std::string first;
  std::string second;
  double value = 0.0;
};

/// A row of type L, G or E with everything that belongs to it.
struct MpsConstraintRow {
  std::string name;
  /// 'L', 'G' or 'E'.
  char type = 'E';
  /// The RHS value, 0.0 when none is given.
  double rhs = 0.0;
  /// One coefficient per column (the last one a repeated pair gives).
  std::vector<MpsTerm> coefficients;
  /// The QCMATRIX entries of the row, in file order.
  std::vector<MpsQuadraticTerm> quadratic;
};

/// The content of an MPS text after the last line. Rows keep the order of their first
/// ROWS line; N rows other than the objective row (free rows) are dropped with their
/// coefficients, RHS values and QCMATRIX entries.
struct ParsedMps {
  std::optional<std::string> name;
  types::Sense sense = types::Sense::Minimize;
  /// The first row of type N.
  std::string objective_row;
  /// The RHS value of the objective row, 0.0 when none is given.
  double objective_rhs = 0.0;
  /// Every name of a COLUMNS or BOUNDS data line, in order of first occurrence.
  std::vector<MpsColumn> columns;
  /// The coefficients on the objective row, one per column.
  std::vector<MpsTerm> objective;
  /// The QUADOBJ entries in file order, diagonal ones halved.
  std::vector<MpsQuadraticTerm> quadratic_objective;
  /// The rows of type L, G and E in ROWS order.
  std::vector<MpsConstraintRow> constraint_rows;
};

namespace mps::reader {

/// Reads the lines of `text` (sections NAME, OBJSENSE, ROWS, COLUMNS with INTORG/INTEND
/// markers, RHS, BOUNDS, QUADOBJ, QCMATRIX, ENDATA). Only a line whose first character is
/// "*" is a comment, and only a line that starts at its first character with an ASCII letter
/// can be a header: one whose first field, upper-cased, is NAME or OBJSENSE with any fields
/// after it, QCMATRIX with its row name, or another section word standing alone. An indented
/// line is data (a column called `name1` or `OBJSENSE` too), and so is a line whose first
/// field is another section word followed by fields (`RANGES obj 2 c 3` in COLUMNS is the
/// column RANGES, and `QSECTION obj` a COLUMNS line of two fields, refused as such). A
/// QCMATRIX header line of more than 2 fields fails with "Invalid QCMATRIX line (not 2
/// fields): {}"; of a NAME line, the second field is the name and the rest is not read.
/// The sections RANGES, QSECTION, QMATRIX, SOS, CSECTION, INDICATORS, GENCONS and OBJNAME
/// are refused at their first data line with "Unsupported section '{}': {}", a marker other
/// than INTORG and INTEND with "Unsupported MARKER line: {}", and a model or row name the
/// writer could not write back with "MPS files cannot carry the {kind} name '{}': {}". A
/// negative UP or UI bound on a column whose lower bound no line set makes the lower bound
/// unbounded; a name that only BOUNDS lines give is a column too. Names are case-sensitive;
/// a row name declared twice in ROWS (the objective's too) fails with "Duplicate row name
/// '{}'". A text that ends before ENDATA fails with "MPS text ends before ENDATA" (after
/// ENDATA, header lines still switch sections, and the first data line ends the reading).
/// An entry for a row that ROWS does not declare fails with "Column '{}' has an entry for
/// row '{}', which ROWS does not declare", "An RHS entry names row '{}', ..." or "QCMATRIX
/// entries name row '{}', ...".
///
/// A data line with a field too few or too many is refused, the line quoted, rather than
/// read in part. A data line before the first section fails with "Unexpected content before
/// first section: {}", one in the NAME section with "Unexpected content in NAME section: {}".
/// ROWS lines take 2 fields, COLUMNS and RHS lines 3 or 5 (a marker line 3 or more, those
/// after the third ignored), BOUNDS lines 4 (3 or 4 for FR, MI, PL and BV, whose value is
/// ignored), QUADOBJ and QCMATRIX lines 3. Fewer fields fail with "Invalid {section} line: {}"
/// ("Missing value for {type} bound: {}" for a BOUNDS line of 3 fields whose type needs a
/// value, "Invalid quadratic line (expected 3 parts): {}"), more with "Invalid {section} line
/// (not {counts}): {}" (the quadratic line's failure as before).
///
/// What follows the word OBJSENSE on its header line is read as a data line of the section,
/// in any case, and settles the sense: an unknown word fails with "Unexpected sense: {}", and
/// a later data line of the section must be a sense word too and name the same sense, else
/// it fails with "Sense contradicts the OBJSENSE header's '{word}': {}". Without a word on the
/// header line each data line sets the sense anew.
///
/// A QCMATRIX block on the objective row fails with "QCMATRIX block on the objective row
/// '{}': quadratic objective terms go in QUADOBJ"; one on another N row is dropped with the
/// row. One RHS set and one BOUNDS set are read: an RHS line whose set name differs from the
/// first RHS line's fails with "More than one RHS set ('{first}', '{other}'): a model holds
/// one", and BOUNDS lines likewise. Other failures, all `Translation`: "Invalid row type
/// '{}'", "Invalid coefficient: {}", "Invalid RHS value: {}", "Invalid bound type: {}",
/// "Invalid bound value: {}", "Invalid quadratic coefficient: {}", "QCMATRIX section requires
/// constraint name" and "No objective row found in MPS file". Each "{}" that quotes the text
/// shows it as `error::append_quote` does: a character a terminal acts on or that does not
/// show escaped (a byte-order mark as `\u{feff}`), at most 200 bytes shown, a longer piece
/// keeping its first whole characters, followed by "... ({n} more bytes cut)". O(n) in the
/// text, names interned in hash tables.
[[nodiscard]] Result<ParsedMps> parse(std::string_view text);

/// Reads one QUADOBJ or QCMATRIX data line (already trimmed): two column names and a
/// coefficient, halved when `halve_diagonal` is set and both names are equal; appends the
/// entry to `out`. Fails with "Invalid quadratic line (expected 3 parts): {}" for a line of
/// fewer or more fields, or "Invalid quadratic coefficient: {}".
[[nodiscard]] Status parse_quadratic_line(std::string_view line, std::vector<MpsQuadraticTerm>& out,
                                          bool halve_diagonal);

/// The model of `parsed`: a new environment with one variable per column, created in byte
/// order of the names (Binary for the `binary` columns, Integer for the other integer
/// columns, Real otherwise), the objective (offset minus the objective row's RHS) and one
/// constraint per row, named by the row. Fails with `Translation` for binary bounds other than 0
/// and 1 and integer bounds that are not whole; the core's errors pass through
/// (`VariableNotExisting` for a quadratic entry over a name that is no column), their names
/// shown as `parse` shows a quote.
[[nodiscard]] Result<core::Model> build_model(ParsedMps parsed);

}  // namespace mps::reader

}  // namespace zelkmodel::translate
