/*
 * Reads a variable's properties through a handle made of a shared environment and an id. Each
 * getter looks the record up afresh under the read lock and returns a value built before the lock
 * is released, so nothing refers to the record afterwards. A removed variable yields
 * VariableNotExisting.
 */
#include "zelkmodel/core/var_ref.hpp"

#include "zelkmodel/core/siphash.hpp"

namespace zelkmodel::core {
namespace {

// Runs `read(record)` on the variable's record under the read lock, or fails with
// `VariableNotExisting` carrying the id.
template <class Read>
auto with_record(const ArcEnv& env, VarId id, Read read)
    -> Result<decltype(read(std::declval<const Variable&>()))> {
  const ArcEnv::ReadGuard guard = env.read();
  Result<const Variable*> v = guard->get(id);
  if (!v) return std::unexpected(std::move(v.error()));
  return read(**v);
}

}  // namespace

Status VarRef::check_living() const {
  if (env_.read()->find(id_) != nullptr) return {};
  return fail(ErrorKind::VariableNotExisting, std::to_string(id_));
}

Result<std::string> VarRef::name() const {
  return with_record(env_, id_, [](const Variable& v) { return v.name.str(); });
}

Result<Vtype> VarRef::vtype() const {
  return with_record(env_, id_, [](const Variable& v) { return v.vtype; });
}

Result<Bounds> VarRef::bounds() const {
  return with_record(env_, id_, [](const Variable& v) { return v.bounds; });
}

Result<std::optional<VarRef>> VarRef::inverted() const {
  return with_record(env_, id_, [this](const Variable& v) -> std::optional<VarRef> {
    // A variable without a twin is a success holding nullopt, distinct from the error for a
    // removed one.
    if (!v.inverted) return std::nullopt;
    return VarRef(env_, *v.inverted);
  });
}

Result<Variable> VarRef::variable() const {
  return with_record(env_, id_, [](const Variable& v) { return v; });
}

// Only the name is hashed, so variables of the same name in different environments hash alike. The
// byte 0xFF, which UTF-8 never contains, closes the name.
Result<std::uint64_t> VarRef::hash() const {
  return with_record(env_, id_, [](const Variable& v) {
    SipHasher13 h;
    h.write(v.name.view());
    h.write_u8(0xFF);
    return h.finish();
  });
}

std::string VarRef::display() const {
  Result<std::string> n = name();
  return n ? "Var(" + *n + ")" : std::string("<deleted>");
}

// Uses ids and not the name, so the text stays the same after the variable is removed.
std::string VarRef::debug() const {
  return "Var(id=" + std::to_string(id_) + ", env_id=" + std::to_string(env_id()) + ")";
}

bool operator==(const VarRef& a, const VarRef& b) {
  return a.id_ == b.id_ && a.env_.equal_contents(b.env_);
}

}  // namespace zelkmodel::core
