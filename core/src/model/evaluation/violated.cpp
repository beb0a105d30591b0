// The constraints a sample violates.
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/utils.hpp"

namespace zelkmodel::core {
namespace {

// Evaluates left-hand sides by name as `Expression::evaluate_sample` does, filling the dense
// sample of the model's environment once instead of once per constraint: the fill reads the
// same names each time, so its first error is the same.
class ByName {
 public:
  ByName(const ArcEnv& env, const TryIndex& sample) : env_(env), sample_(sample) {}

  Result<double> evaluate(const Expression& e) {
    if (!e.env().same(env_)) return e.evaluate_sample(sample_);
    {
      const ArcEnv::ReadGuard env = env_.read();
      if (!filled_) {
        if (Status st = ops::utils::fill_dense_sample(*env, sample_, dense_); !st) {
          return std::unexpected(std::move(st.error()));
        }
        filled_ = true;
      }
      if (Status st = ops::utils::check_stored_ids(*env, e); !st) {
        return std::unexpected(std::move(st.error()));
      }
    }
    return e.evaluate_sample_quick(dense_);
  }

 private:
  const ArcEnv& env_;
  const TryIndex& sample_;
  std::vector<double> dense_;
  bool filled_ = false;
};

}  // namespace

Result<ConstraintCollection> Model::violated_constraints(const TryIndex& sample) const {
  ConstraintCollection out;
  ByName by_name(env_, sample);
  for (const auto& [key, c] : constraints) {
    const Result<double> value = by_name.evaluate(c.lhs);
    if (!value) return std::unexpected(value.error());
    if (c.holds(*value)) continue;
    if (Status st = out.add_constraint(c, key); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  return out;
}

}  // namespace zelkmodel::core
