// libFuzzer target: every decoder on any input gives an object or an error. The faults the
// decoders raise on purpose (an unknown version or code) are the internal-fault exception,
// which the Python layer turns into PyInternalPanicError; anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace {

using namespace zelkmodel;

template <class T, class... Context>
void decode_as(serializer::ByteView bytes, Context... context) {
  try {
    auto blob = serializer::Versioned::from_bytes(bytes).decompress();
    if (blob) (void)serializer::decode<T>(*blob, context...);
  } catch (const error::InternalFault&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const serializer::ByteView bytes(data, size);
  decode_as<core::Environment>(bytes);
  decode_as<core::Model>(bytes);
  decode_as<core::Solution>(bytes);
  decode_as<core::Timing>(bytes);
  core::ArcEnv env;
  for (const char* name : {"a", "b", "c", "d"}) {
    (void)env.insert(name, types::Vtype::Binary, std::nullopt);
  }
  decode_as<core::Expression>(bytes, env);
  decode_as<core::ConstraintCollection>(bytes, env);
  return 0;
}
