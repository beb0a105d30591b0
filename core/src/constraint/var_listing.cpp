/*
 * Collects the distinct variables of several expressions in order of first use and hands them out
 * as references, types or names. `add` keeps one flag list per environment in `seen_` and appends
 * new variables to `entries_`, which point back to their environment by index. The listing methods
 * only read these two lists.
 */
#include "constraint/var_listing.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "zelkmodel/core/stored_ids.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core::internal {

VarListing::Seen& VarListing::seen_for(const ArcEnv& env, VarId next_id) {
  auto it = std::ranges::find_if(seen_, [&env](const Seen& s) { return s.env.same(env); });
  if (it == seen_.end()) {
    // This may move the elements of `seen_`, which is why entries hold an index and the returned
    // reference must not outlive the next call.
    seen_.push_back({env, std::vector<bool>(next_id)});
    return seen_.back();
  }
  return *it;
}

Status VarListing::add(const Expression& e) {
  const ArcEnv::ReadGuard env = e.env().read();
  Seen& seen = seen_for(e.env(), env->next_id());
  const std::size_t env_index = static_cast<std::size_t>(&seen - seen_.data());
  std::optional<VarId> missing;
  for_each_stored_id(e, [&](VarId id) {
    if (id < seen.ids.size() && seen.ids[id]) return true;
    const Variable* v = env->find(id);
    if (v == nullptr) {
      missing = id;
      return false;
    }
    // The environment may have grown since its first expression: flags made for ids 0 to 2 are
    // extended to 6 when id 4 arrives and the next id is 6.
    if (id >= seen.ids.size()) seen.ids.resize(std::max<std::size_t>(id + 1, env->next_id()));
    // Twins are flagged too, so they are looked up once although they get no entry.
    seen.ids[id] = true;
    if (v->vtype != Vtype::InvertedBinary) entries_.push_back({env_index, id, v->vtype});
    return true;
  });
  if (missing) {
    std::string text;
    types::append_integer(text, static_cast<std::uint64_t>(*missing));
    return fail(ErrorKind::VariableNotExisting, std::move(text));
  }
  return {};
}

std::vector<VarRef> VarListing::vars() const {
  std::vector<VarRef> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.emplace_back(seen_[e.env].env, e.id);
  return out;
}

std::vector<Vtype> VarListing::vtypes() const {
  std::vector<Vtype> out;
  for (const Entry& e : entries_) {
    if (std::ranges::find(out, e.vtype) == out.end()) out.push_back(e.vtype);
  }
  return out;
}

Result<std::vector<std::string>> VarListing::names() const {
  std::vector<std::string> out(entries_.size());
  // Going by environment takes each lock once, and writing to `out[i]` keeps the order of the
  // entries.
  for (std::size_t s = 0; s < seen_.size(); ++s) {
    const ArcEnv::ReadGuard env = seen_[s].env.read();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].env != s) continue;
      Result<const Variable*> v = env->get(entries_[i].id);
      if (!v) return std::unexpected(std::move(v.error()));
      out[i] = (*v)->name.str();
    }
  }
  return out;
}

}  // namespace zelkmodel::core::internal
