// var_ref.hpp: the handle by which the library names one variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zelkmodel/core/arc_env.hpp"

namespace zelkmodel::core {

/// An environment handle and a variable id. It caches nothing: every query looks the id up
/// under the environment's read lock, so it sees the current record and fails with
/// `VariableNotExisting` (the id in decimal) once the variable is removed. Ids are never
/// reused, so a removed variable's reference never names another variable.
class VarRef {
 public:
  VarRef(ArcEnv env, VarId id) : env_(std::move(env)), id_(id) {}

  [[nodiscard]] const ArcEnv& env() const noexcept { return env_; }
  [[nodiscard]] VarId id() const noexcept { return id_; }
  /// The environment's id; works for removed variables too.
  [[nodiscard]] std::uint64_t env_id() const noexcept { return env_.id(); }

  /// Succeeds while the variable exists.
  [[nodiscard]] Status check_living() const;
  /// The name; a twin's is "~" followed by its binary variable's name.
  [[nodiscard]] Result<std::string> name() const;
  [[nodiscard]] Result<Vtype> vtype() const;
  [[nodiscard]] Result<Bounds> bounds() const;
  /// The linked twin (or, for a twin, its binary variable); nullopt when there is none.
  /// Never creates a twin.
  [[nodiscard]] Result<std::optional<VarRef>> inverted() const;
  /// A copy of the whole record.
  [[nodiscard]] Result<Variable> variable() const;
  /// SipHash-1-3 (zero key) of the name's bytes followed by 0xFF: depends only on the name,
  /// so it is the same in every environment and run.
  [[nodiscard]] Result<std::uint64_t> hash() const;

  /// "Var({name})", or "<deleted>" for a removed variable.
  [[nodiscard]] std::string display() const;
  /// "Var(id={id}, env_id={env id})"; does not look the variable up.
  [[nodiscard]] std::string debug() const;

  /// Equal ids and the left environment equal by content to the right one (one-way, see
  /// `ArcEnv::equal_contents`); the environments need not be the same.
  friend bool operator==(const VarRef& a, const VarRef& b);

 private:
  ArcEnv env_;
  VarId id_;
};

}  // namespace zelkmodel::core
