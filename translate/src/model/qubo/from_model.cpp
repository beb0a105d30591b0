#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "zelkmodel/translate/qubo_translator.hpp"

namespace zelkmodel::translate {
namespace {

using types::Vtype;

Result<Vtype> qubo_vtype(const core::Model& model) {
  Result<std::vector<Vtype>> types = model.vtypes();
  if (!types) return std::unexpected(std::move(types.error()));
  if (types->size() > 1) return fail(ErrorKind::Vtype, "model's variables must be a single vtype");
  if (types->empty()) return Vtype::Binary;
  const Vtype t = types->front();
  if (t != Vtype::Binary && t != Vtype::Spin) {
    return fail(ErrorKind::Vtype, "model's vtype must be binary or spin");
  }
  return t;
}

}  // namespace

Result<Qubo> QuboTranslator::back_translate(const core::Model& model) {
  if (model.objective.has_higher_order()) return fail(ErrorKind::ModelNotQuadratic);
  if (!model.constraints.empty()) return fail(ErrorKind::ModelNotUnconstrained);
  if (model.sense == types::Sense::Maximize) return fail(ErrorKind::ModelSenseNotMinimize);
  Result<Vtype> vtype = qubo_vtype(model);
  if (!vtype) return std::unexpected(std::move(vtype.error()));

  Qubo q;
  q.name = model.name;
  q.vtype = *vtype;
  q.offset = model.objective.offset();
  std::vector<core::VarId> ids;  // ascending: the environment's order
  {
    const core::ArcEnv::ReadGuard env(model.env());
    ids.assign(env->ids().begin(), env->ids().end());
    q.variable_names.reserve(ids.size());
    for (const core::Variable& v : env->records()) q.variable_names.push_back(v.name.str());
  }
  const std::size_t n = ids.size();
  q.n = n;
  q.matrix.assign(n * n, 0.0);

  // Matrix positions by id: ids are ascending and normally 0 .. n-1 (the position is the
  // id); after removals a table, or a binary search when the ids lie far apart. An id the
  // environment lacks is a variable that was removed.
  constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::vector<std::uint32_t> table;
  const bool identity = n == 0 || ids.back() == n - 1;
  if (!identity && ids.back() < 4 * n + 1024) {
    table.assign(std::size_t{ids.back()} + 1, kAbsent);
    for (std::size_t p = 0; p < n; ++p) table[ids[p]] = static_cast<std::uint32_t>(p);
  }
  const auto position = [&](core::VarId id) -> Result<std::size_t> {
    std::size_t p = kAbsent;
    if (identity) {
      if (id < n) p = id;
    } else if (!table.empty()) {
      if (id < table.size()) p = table[id];
    } else if (const auto it = std::ranges::lower_bound(ids, id); it != ids.end() && *it == id) {
      p = static_cast<std::size_t>(it - ids.begin());
    }
    if (p == kAbsent) return fail(ErrorKind::VariableNotExisting, std::to_string(id));
    return p;
  };
  for (const core::ExprTerm& term : model.objective.items()) {
    const std::span<const core::VarId> t = term.ids();
    if (t.size() == 1) {
      Result<std::size_t> p = position(t[0]);
      if (!p) return std::unexpected(std::move(p.error()));
      q.matrix[*p * n + *p] = term.bias();
    } else if (t.size() == 2) {
      Result<std::size_t> a = position(t[0]);
      if (!a) return std::unexpected(std::move(a.error()));
      Result<std::size_t> b = position(t[1]);
      if (!b) return std::unexpected(std::move(b.error()));
      q.matrix[*a * n + *b] = 0.5 * term.bias();
      q.matrix[*b * n + *a] = 0.5 * term.bias();
    }
  }
  return q;
}

}  // namespace zelkmodel::translate
