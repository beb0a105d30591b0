#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "zelkmodel/core/stored_ids.hpp"
#include "zelkmodel/translate/qubo_translator.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate {
namespace {

using core::OneVarTerm;
using core::VarId;
using types::Vtype;

// Matrix positions by id: ids are ascending in the environment and normally 0 .. n-1 (the
// position is the id); after removals a table, or a binary search when the ids lie far apart.
class Positions {
 public:
  explicit Positions(std::span<const VarId> ids) : ids_(ids) {
    const std::size_t n = ids.size();
    identity_ = n == 0 || ids.back() == n - 1;
    if (!identity_ && ids.back() < 4 * n + 1024) {
      table_.assign(std::size_t{ids.back()} + 1, kAbsent);
      for (std::size_t p = 0; p < n; ++p) table_[ids[p]] = static_cast<std::uint32_t>(p);
    }
  }
  // The position of `id`, or kAbsent for an id the environment lacks.
  [[nodiscard]] std::uint32_t operator()(VarId id) const {
    if (identity_) return id < ids_.size() ? id : kAbsent;
    if (!table_.empty()) return id < table_.size() ? table_[id] : kAbsent;
    const auto it = std::ranges::lower_bound(ids_, id);
    return it != ids_.end() && *it == id ? static_cast<std::uint32_t>(it - ids_.begin()) : kAbsent;
  }
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  // Whether the position of every id below the number of variables is the id itself.
  [[nodiscard]] bool identity() const noexcept { return identity_; }

 private:
  std::span<const VarId> ids_;
  bool identity_ = true;
  std::vector<std::uint32_t> table_;
};

ZelkModelError not_existing(VarId id) {
  std::string text;
  types::append_integer(text, std::uint64_t{id});
  return ZelkModelError(ErrorKind::VariableNotExisting, std::move(text));
}

// The type of a QUBO whose variables have the distinct `types` (Binary when there are none).
Result<Vtype> single_vtype(std::span<const Vtype> types) {
  if (types.size() > 1) return fail(ErrorKind::Vtype, "model's variables must be a single vtype");
  if (types.empty()) return Vtype::Binary;
  if (types.front() != Vtype::Binary && types.front() != Vtype::Spin) {
    return fail(ErrorKind::Vtype, "model's vtype must be binary or spin");
  }
  return types.front();
}

// The type every variable of the environment has, when they share one and none is an
// inverted twin.
std::optional<Vtype> common_vtype(const core::Environment& env) {
  const std::span<const core::Variable> records = env.records();
  if (records.empty() || records.front().vtype == Vtype::InvertedBinary) return std::nullopt;
  for (const core::Variable& v : records) {
    if (v.vtype != records.front().vtype) return std::nullopt;
  }
  return records.front().vtype;
}

// The single type of the variables the objective stores, as `Model::vtypes` finds them (every
// stored id in storage order, zero coefficients included, inverted twins not counted): Binary
// when there are none; `Vtype` errors for several types or one that is neither Binary nor
// Spin; `VariableNotExisting` for the first stored id the environment lacks.
Result<Vtype> objective_vtype(const core::Expression& e, const core::Environment& env,
                              const Positions& position) {
  const std::span<const core::Variable> records = env.records();
  std::vector<Vtype> types;
  // When all variables share a type and every stored id names one (with positions that are
  // the ids, every id below their number does), the ids need no visit.
  const std::optional<VarId> top = core::max_stored_id(e);
  if (const std::optional<Vtype> common = common_vtype(env);
      common && position.identity() && (!top || *top < records.size())) {
    if (top) types.push_back(*common);
    return single_vtype(types);
  }
  std::vector<std::uint8_t> seen(records.size(), 0);
  std::optional<VarId> missing;
  core::for_each_stored_id(e, [&](VarId id) {
    const std::uint32_t p = position(id);
    if (p == Positions::kAbsent) {
      missing = id;
      return false;
    }
    if (seen[p] != 0) return true;
    seen[p] = 1;
    const Vtype t = records[p].vtype;
    if (t != Vtype::InvertedBinary && std::ranges::find(types, t) == types.end()) {
      types.push_back(t);
    }
    return true;
  });
  if (missing) return std::unexpected(not_existing(*missing));
  return single_vtype(types);
}

// Where the value of row r, column c >= r lies in `layout`.
class Cells {
 public:
  Cells(std::size_t n, QuboLayout layout) : n_(n), full_(layout == QuboLayout::Full) {}
  // The number of values.
  [[nodiscard]] std::size_t count() const {
    if (n_ != 0 && n_ > SIZE_MAX / sizeof(double) / n_) throw std::bad_alloc();
    return full_ ? n_ * n_ : n_ * (n_ + 1) / 2;
  }
  [[nodiscard]] std::size_t row(std::size_t r) const {
    return full_ ? r * n_ : r * n_ - r * (r - 1) / 2 - r;
  }
  [[nodiscard]] bool full() const noexcept { return full_; }

 private:
  std::size_t n_;
  bool full_;
};

// Fills the zeroed matrix `m` from the objective's terms whose coefficient is not 0.0, in the
// order of the terms walk: a linear term's coefficient on the diagonal, then half of each
// pair's on both of its cells (a square's on the diagonal). Pairs are stored with the smaller
// id first and positions follow ids, so pairs fall in the upper triangle; the full layout gets
// the mirrored cell too, in a column whose lines the next rows write as well, so they stay in
// the cache. The objective holds no other non-zero term: higher-order ones were refused.
void fill_matrix(double* m, std::size_t n, const Cells& cells, const core::Expression& e,
                 const Positions& position) {
  for (const OneVarTerm& t : e.linear_part()) {
    const std::size_t p = position(t.idx);
    if (t.bias != 0.0) m[cells.row(p) + p] = t.bias;
  }
  if (!e.quadratic_part()) return;
  for (const core::TwoVarTerm& row : e.quadratic_part()->adj()) {
    const std::size_t a = position(row.idx);
    double* upper = m + cells.row(a);
    for (const OneVarTerm& t : row.neighborhood) {
      if (t.bias == 0.0) continue;
      const std::size_t b = position(t.idx);
      upper[b] = 0.5 * t.bias;
      if (cells.full()) m[b * n + a] = 0.5 * t.bias;
    }
  }
}

}  // namespace

Result<Qubo> QuboTranslator::back_translate_into(
    const core::Model& model, QuboLayout layout,
    const std::function<double*(std::uint64_t count)>& room) {
  if (model.objective.has_higher_order()) return fail(ErrorKind::ModelNotQuadratic);
  if (!model.constraints.empty()) return fail(ErrorKind::ModelNotUnconstrained);
  if (model.sense == types::Sense::Maximize) return fail(ErrorKind::ModelSenseNotMinimize);

  const core::ArcEnv::ReadGuard env(model.env());
  const Positions position(env->ids());
  Result<Vtype> vtype = objective_vtype(model.objective, *env, position);
  if (!vtype) return std::unexpected(std::move(vtype.error()));

  Qubo q;
  q.name = model.name;
  q.vtype = *vtype;
  q.offset = model.objective.offset();
  q.variable_names.reserve(env->size());
  for (const core::Variable& v : env->records()) q.variable_names.push_back(v.name.str());
  q.n = q.variable_names.size();
  const Cells cells(q.n, layout);
  fill_matrix(room(cells.count()), q.n, cells, model.objective, position);
  return q;
}

Result<Qubo> QuboTranslator::back_translate(const core::Model& model) {
  std::vector<double> matrix;
  Result<Qubo> q = back_translate_into(model, QuboLayout::Full, [&](std::uint64_t count) {
    matrix.assign(count, 0.0);
    return matrix.data();
  });
  if (q) q->matrix = std::move(matrix);
  return q;
}

}  // namespace zelkmodel::translate
