// qubo_translator.hpp: models to and from dense QUBO matrices.
//
//   const double m[] = {1, 2, 4, 3};
//   Result<core::Model> model = QuboTranslator::translate(m, 2, std::nullopt, std::nullopt,
//                                                         std::nullopt, std::nullopt);
//   // objective x_0 + 3 x_1 + 6 x_0 x_1; back_translate gives [[1, 3], [3, 3]]
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::translate {

/// A dense QUBO: a symmetric n x n matrix in row-major order (entry (r, c) at r * n + c),
/// row and column p belonging to `variable_names[p]`, a constant offset and one type.
struct Qubo {
  std::string name;
  std::vector<double> matrix;
  std::vector<std::string> variable_names;
  std::uint64_t n = 0;
  double offset = 0.0;
  types::Vtype vtype = types::Vtype::Binary;
};

/// How `QuboTranslator::back_translate_into` lays the matrix out: all n x n values in row-major
/// order, or only the upper triangle, row r's values from column r on, rows one after another
/// (n (n + 1) / 2 values; the lower triangle is its mirror).
enum class QuboLayout : std::uint8_t { Full, UpperTriangle };

/// Converts between models and `Qubo`s. A unit type: all its members are static and keep no
/// state.
struct QuboTranslator {
  /// A minimisation model named `name` ("unnamed" when absent) over a new environment of n
  /// variables of type `vtype` (Binary when absent) with default bounds, named by `names`
  /// or "x_0", "x_1", ...; its objective has the linear coefficient M[i][i] for variable i
  /// and the quadratic coefficient M[i][j] + M[j][i] for each pair i < j (zeros add no
  /// term), and the constant `offset` (0.0 when absent). Reads `matrix[0 .. n*n)` only.
  /// Fails, before anything is created, with `Translation` "QUBO dimension {n} is too large"
  /// when n x n overflows and "QUBO matrix holds {k} values, expected {n x n}" when it is
  /// short; with `Vtype` "InvertedBinary" for that type (such a variable needs a twin); with
  /// `VariableNames` "number of variable names does not match number of variables: is {},
  /// expected {}"; the environment's errors for names pass through. O(n^2).
  [[nodiscard]] static Result<core::Model> translate(std::span<const double> matrix,
                                                     std::uint64_t n,
                                                     std::optional<types::Vtype> vtype,
                                                     std::optional<double> offset,
                                                     std::optional<std::vector<std::string>> names,
                                                     std::optional<std::string> name);

  /// The QUBO of an unconstrained, at most quadratic minimisation model over Binary or Spin
  /// variables: one row and column per variable of the environment in its order (used or
  /// not), M[p][p] the linear coefficient, M[a][b] = M[b][a] half the quadratic one, the
  /// objective's offset apart. Checks in this order: `ModelNotQuadratic`,
  /// `ModelNotUnconstrained`, `ModelSenseNotMinimize`, then `Vtype` "model's variables must be
  /// a single vtype" or "model's vtype must be binary or spin" (an objective without
  /// variables counts as Binary). O(n^2) memory for n environment variables.
  [[nodiscard]] static Result<Qubo> back_translate(const core::Model& model);

  /// `back_translate` with the matrix written where the caller wants it, in `layout`:
  /// `room(count)` runs once, after every check (a refused model allocates nothing), and
  /// returns `count` values, all 0.0, which this call fills; the record's `matrix` stays
  /// empty. A `room` that cannot provide them throws, and the exception passes through; a
  /// count beyond the memory's size throws `std::bad_alloc`.
  [[nodiscard]] static Result<Qubo> back_translate_into(
      const core::Model& model, QuboLayout layout,
      const std::function<double*(std::uint64_t count)>& room);
};

}  // namespace zelkmodel::translate
