// The variables, types and specs of a model.
#include <algorithm>

#include "constraint/var_listing.hpp"
#include "zelkmodel/core/model.hpp"

namespace zelkmodel::core {
namespace {

using types::Ctype;

// The objective's variables, then each left-hand side's.
Result<internal::VarListing> list_vars(const Model& m) {
  // Only expressions are fed in, never the environment's own list. The first failing `add` ends
  // the listing with its error.
  internal::VarListing listing;
  if (Status st = listing.add(m.objective); !st) return std::unexpected(std::move(st.error()));
  for (const auto& [key, c] : m.constraints) {
    if (Status st = listing.add(c.lhs); !st) return std::unexpected(std::move(st.error()));
  }
  return listing;
}

Ctype ctype_of(Comparator c) noexcept {
  // `Ge` leaves the switch for the final return, so every path returns a value without a `default`
  // label.
  switch (c) {
    case Comparator::Eq:
      return Ctype::Equality;
    case Comparator::Le:
      return Ctype::LessEqual;
    case Comparator::Ge:
      break;
  }
  return Ctype::GreaterEqual;
}

}  // namespace

// `check_model_columns` walks this list in order when a solution is evaluated, so the listing
// order decides which missing column is reported first.
Result<std::vector<VarRef>> Model::vars() const {
  const Result<internal::VarListing> listing = list_vars(*this);
  if (!listing) return std::unexpected(listing.error());
  return listing->vars();
}

Result<std::vector<Vtype>> Model::vtypes() const {
  const Result<internal::VarListing> listing = list_vars(*this);
  if (!listing) return std::unexpected(listing.error());
  return listing->vtypes();
}

Result<std::size_t> Model::num_variables() const {
  const Result<internal::VarListing> listing = list_vars(*this);
  if (!listing) return std::unexpected(listing.error());
  return listing->size();
}

// One listing gives both the variable types and the count. For constraints `x*y <= 3` and `z ==
// 1`, the loop gathers LessEqual and Equality, and the constraint degree goes from 0 to 2 and
// stays there.
Result<Specs> Model::specs() const {
  const Result<internal::VarListing> listing = list_vars(*this);
  if (!listing) return std::unexpected(listing.error());
  Specs out;
  out.sense = sense;
  out.vtypes = types::to_enumset(listing->vtypes());
  types::CtypeSet ctypes;
  // Stays 0 for a model without constraints, whose comparator set is then empty too.
  std::size_t constraint_degree = 0;
  for (const auto& [key, c] : constraints) {
    ctypes.insert(ctype_of(c.comparator));
    constraint_degree = std::max(constraint_degree, c.lhs.degree());
  }
  out.constraints = ctypes;
  out.max_degree = objective.degree();
  out.max_constraint_degree = constraint_degree;
  out.max_num_variables = listing->size();
  return out;
}

// The direction matters: the model's own specs are tested against `required`, not the reverse. An
// error while gathering them is returned as an error, not as false.
Result<bool> Model::satisfies(const Specs& required) const {
  const Result<Specs> own = specs();
  if (!own) return std::unexpected(own.error());
  return own->satisfies(required);
}

}  // namespace zelkmodel::core
