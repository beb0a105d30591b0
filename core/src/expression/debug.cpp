/*
 * Renders an expression as a nested text record, passing the multiline choice down to each part so
 * that the layouts agree.
 */
#include "expression/debug_text.hpp"
#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {

std::string Expression::debug(bool multiline) const {
  // The read lock spans the id and the count; counting takes it again (nested reads).
  const ArcEnv::ReadGuard env = env_.read();
  // An absent part prints as None, while a present but empty one is still wrapped in Some, so the
  // text tells the two states apart. The higher-order part below follows the same rule.
  const std::string quadratic =
      quadratic_ ? internal::debug_tuple("Some", quadratic_->debug(multiline), multiline)
                 : std::string("None");
  const std::string higher_order =
      higher_order_ ? internal::debug_tuple("Some", higher_order_->debug(multiline), multiline)
                    : std::string("None");
  return internal::debug_record("Expression",
                                {{"envidx", internal::debug_integer(env->id())},
                                 {"offset", internal::debug_number(offset_)},
                                 {"linear", linear_.debug(multiline)},
                                 {"quadratic", quadratic},
                                 {"higher_order", higher_order},
                                 {"num_vars", internal::debug_integer(num_vars())}},
                                multiline);
}

}  // namespace zelkmodel::core
