#include "zelkmodel/core/timing.hpp"

namespace zelkmodel::core {

Result<std::chrono::nanoseconds> Timing::total() const {
  if (end < start) return fail(ErrorKind::Internal, "second time provided was later than self");
  return end - start;
}

}  // namespace zelkmodel::core
