/*
 * Shares one environment between handles and guards access to it with read and write locks. Copies
 * of an `ArcEnv` refer to the same counted `cell_`, so a change through one is seen by all; only
 * `deep_clone` makes a separate environment. Queries and edits hold their lock just for the access
 * itself, and results that name variables carry a copy of the handle and an id, not a lock.
 * Comparison matches variables by name, since ids may differ between environments.
 */
#include "zelkmodel/core/arc_env.hpp"

#include <algorithm>

#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {

ArcEnv::ArcEnv() : cell_(new Cell(Environment())) {}

ArcEnv::ArcEnv(Environment env) : cell_(new Cell(std::move(env))) {}

ArcEnv::ArcEnv(const ArcEnv& other) noexcept : cell_(other.cell_) {
  // A moved-from handle may have no cell, and copying it gives another empty handle.
  if (cell_) cell_->retain();
}

ArcEnv& ArcEnv::operator=(const ArcEnv& other) noexcept {
  // The copy retains the new cell before the swap, and its destructor releases the old one, so
  // assigning a handle to itself does not drop the cell.
  ArcEnv copy(other);
  std::swap(cell_, copy.cell_);
  return *this;
}

ArcEnv& ArcEnv::operator=(ArcEnv&& other) noexcept {
  ArcEnv taken(std::move(other));
  std::swap(cell_, taken.cell_);
  return *this;
}

ArcEnv::~ArcEnv() { Cell::release(cell_); }

std::size_t ArcEnv::len() const { return read()->size(); }

bool ArcEnv::contains(std::string_view name) const { return read()->contains(name); }

Result<Vtype> ArcEnv::vtype_of(std::string_view name) const { return read()->vtype_of(name); }

Result<VarRef> ArcEnv::lookup(std::string_view name) const {
  // The guard is a temporary, so the lock ends with this statement and the variable may already be
  // removed when the caller uses the reference.
  const std::optional<VarId> id = read()->find_id(name);
  if (!id) return fail(ErrorKind::VariableNotExisting, std::string(name));
  return VarRef(*this, *id);
}

std::vector<VarRef> ArcEnv::vars() const {
  // One lock covers the whole loop, so the list shows the environment at a single moment.
  const ReadGuard env = read();
  std::vector<VarRef> out;
  out.reserve(env->size());
  for (const VarId id : env->ids()) out.emplace_back(*this, id);
  return out;
}

// Orders names by variable id and fails at the first unknown name. With a = 0 and b = 1, the input
// b, a, b gives the keys (1,0), (0,1), (1,2) and the result a, b, b.
Result<std::vector<std::string>> ArcEnv::sort(std::vector<std::string> names) const {
  std::vector<std::pair<VarId, std::size_t>> keys;
  keys.reserve(names.size());
  {
    const ReadGuard env = read();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::optional<VarId> id = env->find_id(names[i]);
      if (!id) return fail(ErrorKind::VariableNotExisting, std::move(names[i]));
      keys.emplace_back(*id, i);
    }
  }
  // (id, original position) pairs sort stably by id.
  std::ranges::sort(keys);
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& [id, i] : keys) out.push_back(std::move(names[i]));
  return out;
}

Result<VarRef> ArcEnv::insert(std::string_view name, Vtype vtype,
                              const std::optional<LazyBounds>& bounds) const {
  Result<VarId> id = write()->insert(name, vtype, bounds);
  if (!id) return std::unexpected(std::move(id.error()));
  return VarRef(*this, *id);
}

Result<VarRef> ArcEnv::insert_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<LazyBounds>& bounds,
    std::optional<std::span<const std::uint64_t>> numbers) const {
  Result<VarId> id = write()->insert_with_fallback(name, vtype, bounds, numbers);
  if (!id) return std::unexpected(std::move(id.error()));
  return VarRef(*this, *id);
}

Result<VarRef> ArcEnv::insert_inverted(const VarRef& binary) const {
  // Only the id is passed on, so `binary` has to belong to this environment; the same id elsewhere
  // can mean another variable.
  Result<VarId> id = write()->insert_inverted(binary.id());
  if (!id) return std::unexpected(std::move(id.error()));
  return VarRef(*this, *id);
}

void ArcEnv::remove(const VarRef& var) const { write()->remove(var.id()); }

void ArcEnv::remove_many(std::span<const VarId> ids) const { write()->remove_many(ids); }

ArcEnv ArcEnv::deep_clone() const { return ArcEnv(read()->deep_clone()); }

namespace {

// Environments compared are often copies of one another, so the variable at the same place
// is tried before the name index: names are unique, so when it bears the name it is the one
// the index would find.
bool match_variables(const Environment& mine, const Environment& theirs, std::vector<VarId>* ids) {
  const std::span<const VarId> my_ids = mine.ids();
  const std::span<const Variable> records = mine.records();
  const std::span<const VarId> their_ids = theirs.ids();
  const std::span<const Variable> their_records = theirs.records();
  if (ids != nullptr) {
    // Records are in ascending id order, so the last id is the largest.
    ids->assign(my_ids.empty() ? 0 : std::size_t{my_ids.back()} + 1, ArcEnv::kNoVariable);
  }
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Variable& v = records[k];
    VarId id = 0;
    const Variable* w = nullptr;
    if (k < their_records.size() && their_records[k].name.view() == v.name.view()) {
      id = their_ids[k];
      w = &their_records[k];
    } else if (const std::optional<VarId> found = theirs.find_id(v.name.view())) {
      id = *found;
      w = &theirs[id];
    } else {
      return false;
    }
    if (w->vtype != v.vtype || w->bounds != v.bounds) return false;
    if (ids != nullptr) (*ids)[my_ids[k]] = id;
  }
  return true;
}

}  // namespace

// Both read locks at once: nested reads are allowed, so comparing with itself is safe.
bool ArcEnv::equal_contents(const ArcEnv& other) const {
  const ReadGuard mine = read();
  const ReadGuard theirs = other.read();
  return match_variables(*mine, *theirs, nullptr);
}

bool ArcEnv::equal_contents(const ArcEnv& other, std::vector<VarId>& ids) const {
  const ReadGuard mine = read();
  const ReadGuard theirs = other.read();
  return match_variables(*mine, *theirs, &ids);
}

}  // namespace zelkmodel::core
