#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/refusal.hpp"
#include "zelkmodel/translate/qubo_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

// The matrix must hold n x n values; checked before anything is read or created.
Status check_matrix(std::size_t size, std::uint64_t n) {
  if (n != 0 && n > std::numeric_limits<std::uint64_t>::max() / n) {
    std::string dimension;
    types::append_integer(dimension, n);
    return internal::refuse("QUBO dimension {} is too large", {internal::Whole{dimension}});
  }
  if (size < n * n) {
    std::string held;
    types::append_integer(held, std::uint64_t{size});
    std::string expected;
    types::append_integer(expected, n * n);
    return internal::refuse("QUBO matrix holds {} values, expected {}",
                            {internal::Whole{held}, internal::Whole{expected}});
  }
  return {};
}

// Entries looked at before a row's room is chosen: a row dense at its start gets room for all
// of it at once.
constexpr std::size_t kProbe = 16;

// The pairs of row r: M[r][c] + M[c][r] for c > r, the sums that are not 0.0. The mirrored
// values M[c][r] lie beside those of the next rows, so rows built one after another read the
// lower triangle's lines once from memory and then from the cache.
core::Neighborhood pair_row(std::span<const double> m, std::size_t n, std::size_t r) {
  core::Neighborhood row;
  const double* upper = &m[r * n];
  const double* lower = &m[r];  // lower[c * n] = M[c][r]
  const std::size_t probe_end = std::min(n, r + 1 + kProbe);
  for (std::size_t c = r + 1; c < n; ++c) {
    if (c == probe_end && 2 * row.size() > kProbe) row.reserve(n - r - 1);
    const double f = upper[c] + lower[c * n];
    if (f != 0.0) row.push_back(static_cast<core::VarId>(c), f);
  }
  return row;
}

// The objective of the dense matrix: linear coefficient M[i][i] (zero adds no term), pair
// coefficient M[i][j] + M[j][i] for i < j (a sum of 0.0 adds no term), the quadratic part
// present even when empty, and the offset (0.0 + offset, so -0.0 gives 0.0).
core::Expression dense_objective(std::span<const double> m, std::size_t n, double offset,
                                 core::ArcEnv env) {
  core::Linear linear;
  core::Quadratic quadratic;
  for (std::size_t d = 0; d < n; ++d) {
    if (m[d * n + d] != 0.0) linear.biases().push_back(static_cast<core::VarId>(d), m[d * n + d]);
  }
  for (std::size_t r = 0; r < n; ++r) {
    core::Neighborhood row = pair_row(m, n, r);
    if (row.empty()) continue;
    const auto id = static_cast<core::VarId>(r);
    quadratic.push_back_empty(id);
    quadratic.index_mut(id) = std::move(row);
  }
  return core::Expression(std::move(env), 0.0 + offset, std::move(linear), std::move(quadratic));
}

}  // namespace

Result<core::Model> QuboTranslator::translate(std::span<const double> matrix, std::uint64_t n,
                                              std::optional<types::Vtype> vtype,
                                              std::optional<double> offset,
                                              std::optional<std::vector<std::string>> names,
                                              std::optional<std::string> name) {
  if (Status ok = check_matrix(matrix.size(), n); !ok)
    return std::unexpected(std::move(ok.error()));
  const types::Vtype type = vtype.value_or(types::Vtype::Binary);
  if (type == types::Vtype::InvertedBinary) {
    return fail(ErrorKind::Vtype, std::string(types::text(type)));
  }
  if (names && names->size() != n) {
    std::string text = "number of variable names does not match number of variables: is ";
    types::append_integer(text, std::uint64_t{names->size()});
    text += ", expected ";
    types::append_integer(text, n);
    return fail(ErrorKind::VariableNames, std::move(text));
  }

  core::Model model = core::Model::create(std::move(name), types::Sense::Minimize);
  {
    const core::ArcEnv::WriteGuard env(model.env());
    std::string generated;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!names) {
        generated = "x_";
        types::append_integer(generated, i);
      }
      Result<core::VarId> id = env->insert(names ? (*names)[i] : generated, type, std::nullopt);
      if (!id) return std::unexpected(std::move(id.error()));
    }
  }
  model.objective = dense_objective(matrix, n, offset.value_or(0.0), model.env());
  return model;
}

}  // namespace zelkmodel::translate
