#include "zelkmodel/core/ops/vref.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core::ops::vref {

Result<VarRef> invert(const VarRef& x) {
  std::optional<VarId> link;
  Vtype vtype;
  {
    const ArcEnv::ReadGuard env = x.env().read();
    const Variable* v = env->find(x.id());
    if (v == nullptr) return fail(ErrorKind::VariableNotExisting, std::to_string(x.id()));
    vtype = v->vtype;
    link = v->inverted;
  }
  switch (vtype) {
    case Vtype::Binary:
      // The read lock is released before the write lock is taken: it is not re-entrant.
      if (link) return VarRef(x.env(), *link);
      return x.env().insert_inverted(x);
    case Vtype::InvertedBinary:
      if (!link) error::internal_fault("inverted binary variable without its binary variable");
      return VarRef(x.env(), *link);
    case Vtype::Spin:
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return fail(ErrorKind::UnsupportedOperation, "not");
}

}  // namespace zelkmodel::core::ops::vref
