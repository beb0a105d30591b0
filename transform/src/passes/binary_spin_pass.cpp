/*
 * Replaces the variables of one kind, binary or spin, by fresh variables of the other kind, and
 * converts solution columns back. run first plans a new name for each old variable, then inserts
 * the new variables and substitutes b = (1 - s)/2 or s = 1 - 2b throughout the model. The name map
 * goes into the returned BinarySpinInfo, which backwards reads from the cache to find the columns
 * to convert. The formulas in affine and converted must stay in step, or solutions would come back
 * with wrong values.
 */
#include "zelkmodel/transform/passes/binary_spin_pass.hpp"

#include <cstdint>
#include <utility>

#include "base/text_internal.hpp"
#include "passes/model_substitution_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/core/twin_substitution.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform {
namespace {

using types::Vtype;
using Scope = internal::ModelSubstitution::Scope;

// The names of the old variables and of their new ones, in environment order. Names are
// read under one short lock; each clash test takes its own.
Result<BinarySpinInfo> plan(BinarySpinInfo info, const core::ArcEnv& env,
                            const std::string& prefix) {
  // Ids and names are copied out because the guard ends with the inner block, while the clash
  // tests below run after it.
  std::vector<std::pair<core::VarId, std::string>> olds;
  {
    const core::ArcEnv::ReadGuard guard = env.read();
    const std::span<const core::VarId> ids = guard->ids();
    const std::span<const core::Variable> records = guard->records();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (records[i].vtype == info.old_vtype) olds.emplace_back(ids[i], records[i].name.str());
    }
  }
  core::CancelPoll poll;
  for (auto& [id, name] : olds) {
    if (poll.cancelled()) return core::interrupted();
    std::string candidate = prefix + "_" + name;
    // With prefix "x", the variable "a" becomes "x_a"; if that name is taken, the encoded id of
    // the old variable is appended after another underscore.
    if (env.contains(candidate)) {
      // The fallback name is not tested again; a clash surfaces when it is inserted.
      const std::uint64_t numbers[] = {id};
      candidate.append("_").append(core::sqids_encode(numbers));
    }
    info.map.emplace(std::move(name), std::move(candidate));
  }
  return info;
}

// new x k + c, the value of an old variable.
Result<core::Expression> affine(const core::VarRef& fresh, double k, double c) {
  Result<core::Expression> e = core::ops::vref::mul(fresh, k);
  if (e) e->add_assign(c);
  return e;
}

// Binary <-> spin on one column: b = (1 - s)/2, s = 1 - 2b.
std::vector<double> converted(const core::ColumnValues& values, Vtype old_vtype) {
  std::vector<double> out(values.size());
  for (std::size_t r = 0; r < values.size(); ++r) {
    // Spin 1 gives binary 0 and spin -1 gives binary 1; in the other direction binary 0 gives spin
    // 1 and binary 1 gives spin -1.
    out[r] = old_vtype == Vtype::Binary ? (1.0 - values[r]) / 2.0 : 1.0 - 2.0 * values[r];
  }
  return out;
}

}  // namespace

std::string BinarySpinPass::debug() const {
  std::string out = "BinarySpinPass { vtype: ";
  out += types::text(vtype_);
  out += ", prefix: ";
  if (prefix_) {
    out += "Some(";
    internal::append_quoted(out, *prefix_);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

Result<TransformationOutcome> BinarySpinPass::run(core::Model model, const AnalysisCache&) const {
  std::expected<BinarySpinInfo, std::string> fresh_info = BinarySpinInfo::try_new(vtype_);
  if (!fresh_info) return std::unexpected(pass_error(fresh_info.error()));
  const bool to_binary = vtype_ == Vtype::Binary;
  // The default prefix names the new kind: "x" for binary, "s" for spin.
  const std::string prefix = prefix_ ? *prefix_ : (to_binary ? "x" : "s");
  // Taken before the model is moved into the substitution, since the old variables are still
  // looked up through it.
  const core::ArcEnv env = model.env();
  Result<BinarySpinInfo> planned = plan(std::move(*fresh_info), env, prefix);
  if (!planned) return std::unexpected(std::move(planned.error()));
  BinarySpinInfo info = std::move(*planned);
  // No variable of the old kind exists, so the model goes back untouched and without an info;
  // backwards then has nothing to undo.
  if (info.map.empty()) {
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
  }

  internal::ModelSubstitution work(std::move(model));
  // Counts the variables still to come, so the loop can tell its last substitution from the
  // others.
  std::size_t left = info.map.size();
  for (const auto& [old_name, new_name] : info.map) {
    --left;
    Result<core::VarRef> old = env.lookup(old_name);
    if (!old) return std::unexpected(pass_error(old.error()));
    Result<core::VarRef> fresh = work.insert(new_name, info.new_vtype, std::nullopt);
    if (!fresh) return std::unexpected(pass_error(fresh.error()));
    // Here the old variable is written in terms of the new one: s = -2b + 1 when going to binary,
    // b = -0.5s + 0.5 when going to spin.
    Result<core::Expression> value =
        to_binary ? affine(*fresh, -2.0, 1.0) : affine(*fresh, -0.5, 0.5);
    if (!value) return std::unexpected(std::move(value.error()));
    // A binary variable's twin goes with it, so no expression keeps a removed variable.
    const std::optional<core::TwinSubstitution> twin = core::twin_substitution(*old, *value);
    // Scope::Everywhere is kept for the very last substitution of the run. If the last variable
    // has a twin, that is the twin's substitution, so this one stays at Scope::Holders.
    const Scope scope = left == 0 && !twin ? Scope::Everywhere : Scope::Holders;
    if (Status st = work.substitute(*old, *value, scope); !st) {
      return std::unexpected(pass_error(st.error()));
    }
    if (twin) {
      const Scope twin_scope = left == 0 ? Scope::Everywhere : Scope::Holders;
      if (Status st = work.substitute(twin->twin, twin->replacement, twin_scope); !st) {
        return std::unexpected(pass_error(st.error()));
      }
    }
  }
  return TransformationOutcome{std::move(work).finish(), std::move(info), ActionType::DidTransform};
}

Result<core::Solution> BinarySpinPass::backwards(core::Solution solution,
                                                 const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("binary-spin");
  const auto* info = entry != nullptr ? std::get_if<BinarySpinInfo>(entry) : nullptr;
  if (info == nullptr) return solution;
  // try_new sets no other old types, so anything else here is a broken record and not a user
  // error.
  if (info->old_vtype != Vtype::Binary && info->old_vtype != Vtype::Spin) {
    error::internal_fault("unexpected vtype");
  }
  // The columns arriving here belong to the new variables, so their kind is the opposite of the
  // old one.
  const core::ColKind from =
      info->old_vtype == Vtype::Binary ? core::ColKind::Spin : core::ColKind::Binary;
  std::vector<std::string> spent;
  spent.reserve(info->map.size());
  core::CancelPoll poll;
  for (const auto& [old_name, new_name] : info->map) {
    // The weight grows with the row count because each step may convert a whole column.
    if (poll.cancelled(1 + solution.num_rows())) return core::interrupted();
    const auto it = solution.columns().find(new_name);
    // A new variable whose column is absent or of another kind gets no converted column, yet its
    // name still joins the list to remove.
    if (it != solution.columns().end() && it->second.kind() == from) {
      const std::vector<double> values = converted(it->second.values(), info->old_vtype);
      const Status stored = info->old_vtype == Vtype::Binary ? solution.add_binary(old_name, values)
                                                             : solution.add_spin(old_name, values);
      // The conversion of a valid spin or binary column yields exactly the two values of the other
      // kind, so a refusal means an internal error.
      if (!stored) error::internal_fault("a converted column holds a value of its kind");
    }
    spent.push_back(new_name);
  }
  // Every new name differs from every old one, so removing them last keeps the order that
  // removing each right after its conversion would give.
  solution.remove_cols(spent);
  return solution;
}

}  // namespace zelkmodel::transform
