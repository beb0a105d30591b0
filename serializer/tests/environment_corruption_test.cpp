// Truncations and byte flips of valid environment blobs: each must give an error or an
// environment whose invariants hold, never a crash or an unexpected fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "versions/v1/environment.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Environment;
using core::VarId;
using core::Vtype;
using testing::EnvOutcome;
using testing::read_environment;

Environment sample() {
  Environment env;
  const auto add = [&](const char* name, Vtype vtype, std::optional<core::LazyBounds> b) {
    return env.insert(name, vtype, b).value_or(0);
  };
  const VarId x = add("x", Vtype::Binary, std::nullopt);
  add("s", Vtype::Spin, std::nullopt);
  add("gone", Vtype::Binary, std::nullopt);
  add("n", Vtype::Integer, core::LazyBounds{core::Bound::bounded(-3), core::Bound::bounded(7)});
  add("r", Vtype::Real, core::LazyBounds{core::Bound(), core::Bound::bounded(2.5)});
  (void)env.insert_inverted(x);
  env.remove(2);
  return env;
}

// Invariants every environment a decoder returns must keep.
void check_valid(const Environment& env) {
  std::uint64_t largest = 0;
  for (std::size_t k = 0; k < env.ids().size(); ++k) {
    const VarId id = env.ids()[k];
    const core::Variable& v = env.records()[k];
    largest = std::max<std::uint64_t>(largest, id);
    ASSERT_EQ(env.find_id(v.name.view()), std::optional<VarId>(id));
    if (v.vtype == Vtype::InvertedBinary) {
      ASSERT_TRUE(v.inverted.has_value()) << "a twin without its binary variable";
    }
    if (v.inverted && (v.vtype == Vtype::Binary || v.vtype == Vtype::InvertedBinary)) {
      const core::Variable* partner = env.find(*v.inverted);
      ASSERT_NE(partner, nullptr);
      ASSERT_EQ(partner->inverted, std::optional<VarId>(id));
      ASSERT_NE(partner->vtype, v.vtype);
    }
  }
  if (env.size() > 0) {
    ASSERT_GT(std::uint64_t{env.next_id()}, largest);
  }
  // What decodes also encodes and decodes again to the same variables (kept small: the
  // version-0 message lists every skipped id). The next id may drop: version 0 does not
  // store it.
  if (largest < 100000) {
    const Result<Bytes> again = encode(env, false, std::nullopt);
    ASSERT_TRUE(again.has_value());
    testing::expect_same_records(testing::must_read(*again), env);
  }
}

void check_outcome(const Bytes& blob) {
  try {
    EnvOutcome out = read_environment(blob);
    if (auto* env = std::get_if<Environment>(&out)) check_valid(*env);
    if (auto* e = std::get_if<ZelkModelError>(&out)) {
      ASSERT_TRUE(e->kind() == ErrorKind::Decoding || e->kind() == ErrorKind::InvalidBounds)
          << e->display();
    }
  } catch (const error::InternalFault& fault) {
    // The one fault callers rely on: a flipped version number.
    ASSERT_STREQ(fault.what(), "unkown version");
  }
}

std::vector<Bytes> valid_blobs() {
  const Environment env = sample();
  std::vector<Bytes> blobs;
  for (const bool compress : {false, true}) blobs.push_back(*encode(env, compress, std::nullopt));
  const Bytes v1 = v1::SerEnvironment::create(env).encode_to_bytes();
  blobs.push_back(*encode_blob(Version::V1, false, std::nullopt,
                               [&](auto& sink) { sink.raw_bytes(ByteView(v1)); }));
  blobs.push_back(*encode_blob(Version::V1, true, std::nullopt,
                               [&](auto& sink) { sink.raw_bytes(ByteView(v1)); }));
  return blobs;
}

TEST(EnvironmentCorruption, TruncationsAndByteFlipsNeverCrash) {
  for (const Bytes& blob : valid_blobs()) {
    testing::mutate(blob, check_outcome);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
