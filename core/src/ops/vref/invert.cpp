#include <string>

#include "ops/utils/twin_link.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core::ops::vref {

Result<VarRef> invert(const VarRef& x) {
  std::optional<VarId> link;
  Vtype vtype;
  std::string name;
  {
    const ArcEnv::ReadGuard env = x.env().read();
    const Variable* v = env->find(x.id());
    if (v == nullptr) return fail(ErrorKind::VariableNotExisting, std::to_string(x.id()));
    vtype = v->vtype;
    link = v->inverted;
    if (vtype == Vtype::InvertedBinary && !link) name = v->name.str();
  }
  switch (vtype) {
    case Vtype::Binary:
      // The read lock is released before the write lock is taken: it is not re-entrant.
      if (link) return VarRef(x.env(), *link);
      return x.env().insert_inverted(x);
    case Vtype::InvertedBinary:
      // `Environment::insert` and restored data may give this type without a link.
      if (!link) return std::unexpected(utils::unlinked_twin(name));
      return VarRef(x.env(), *link);
    case Vtype::Spin:
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return fail(ErrorKind::UnsupportedOperation, "not");
}

}  // namespace zelkmodel::core::ops::vref
