// var_listing.hpp: the distinct variables of several expressions, as collections and models
// list them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core::internal {

/// Gathers, over the expressions added in turn, each variable at its first appearance in
/// the order of `Expression::vars`, inverted twins left out. Unlike that walk it reports a
/// stored id whose variable was removed, instead of skipping it.
class VarListing {
 public:
  /// Adds the variables of `e` not met before, under one read lock of its environment.
  /// Fails with `VariableNotExisting` (the id in decimal) at the first removed variable;
  /// the variables gathered before it stay.
  [[nodiscard]] Status add(const Expression& e);

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// The variables in order.
  [[nodiscard]] std::vector<VarRef> vars() const;
  /// Their distinct types in order of first appearance.
  [[nodiscard]] std::vector<Vtype> vtypes() const;
  /// Their names in order, each read under its environment's read lock.
  [[nodiscard]] Result<std::vector<std::string>> names() const;

 private:
  struct Seen {
    ArcEnv env;
    std::vector<bool> ids;
  };
  struct Entry {
    std::size_t env;  // index into seen_
    VarId id;
    Vtype vtype;
  };
  Seen& seen_for(const ArcEnv& env, VarId next_id);

  std::vector<Seen> seen_;  // one per environment met, usually one
  std::vector<Entry> entries_;
};

}  // namespace zelkmodel::core::internal
