// specs.hpp: the specs of a model (`Specs`) and the test whether they meet required ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zelkmodel/types/enum_set.hpp"
#include "zelkmodel/types/sense.hpp"

namespace zelkmodel::types {

/// What a model is (its own specs) or what a consumer requires; an absent field says nothing.
struct Specs {
  std::optional<Sense> sense = std::nullopt;
  std::optional<VtypeSet> vtypes = std::nullopt;
  std::optional<CtypeSet> constraints = std::nullopt;
  std::optional<std::uint64_t> max_degree = std::nullopt;
  std::optional<std::uint64_t> max_constraint_degree = std::nullopt;
  std::optional<std::uint64_t> max_num_variables = std::nullopt;

  /// Whether these (own) specs meet `required`: each field absent from `required` is met;
  /// present there but absent here is not; sets must be subsets, counts at most the
  /// required value, the sense equal. Sets are compared as stored.
  [[nodiscard]] bool satisfies(const Specs& required) const;

  /// "ModelSpecs(sense=..., vtype=..., constraints=..., max_degree=...,
  /// max_constraint_degree=..., max_num_variables=...)", absent fields as "None".
  [[nodiscard]] std::string text() const;

  /// `Specs { sense: Some(Minimize), vtypes: None, ... }`, for pass diagnostics.
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const Specs&, const Specs&) = default;
};

}  // namespace zelkmodel::types
