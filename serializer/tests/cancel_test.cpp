// Encoding and decoding stop when the cancellation check says so, with `Interrupted`.
#include <gtest/gtest.h>

#include <string>

#include "zelkmodel/core/cancel.hpp"
#include "versions/v0/solution.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"

namespace zelkmodel::serializer {
namespace {

bool stop = false;
bool stop_when_told() noexcept { return stop; }

// A model whose objective holds rows x rows quadratic terms and as many linear ones (600 rows
// make a payload of megabytes).
core::Model square_model(int rows) {
  core::ArcEnv env;
  std::vector<core::VarId> ids;
  for (int k = 0; k < rows; ++k) {
    ids.push_back(env.insert("x" + std::to_string(k), core::Vtype::Binary, std::nullopt)->id());
  }
  core::Expression objective(env, 1.0);
  core::Quadratic q;
  for (const core::VarId a : ids) {
    objective.linear_part().add(a, 0.5);
    for (const core::VarId b : ids) q.add(a, b, 1.0 + a);
  }
  objective.quadratic_part() = std::move(q);
  core::Model m = core::Model::with_env("square", types::Sense::Minimize, env);
  m.set_objective(std::move(objective));
  return m;
}

std::string outcome_of(const Result<Bytes>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}
std::string outcome_of(const Result<core::Solution>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}
std::string outcome_of(const Result<core::Model>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}

TEST(Cancel, EncodingAndDecodingStopWhenTheCheckSaysSo) {
  const core::CancelCheck previous = core::set_cancel_check(stop_when_told);
  const core::Model big = square_model(600);
  const core::Model small = square_model(3);
  stop = false;
  const Bytes blob = encode(big, true, std::nullopt).value();
  struct Case {
    const char* label;
    bool stop;
    std::string (*run)(const core::Model& big, const core::Model& small, const Bytes& blob);
    const char* want;
  };
  const Case cases[] = {
      {"encode", false, [](auto& b, auto&, auto&) { return outcome_of(encode(b, false, {})); },
       "done"},
      {"encode stopped", true,
       [](auto& b, auto&, auto&) { return outcome_of(encode(b, false, {})); }, "Interrupted"},
      {"encode compressed stopped", true,
       [](auto& b, auto&, auto&) { return outcome_of(encode(b, true, {})); }, "Interrupted"},
      // Too little work to ask the check at all.
      {"a small model", true,
       [](auto&, auto& s, auto&) { return outcome_of(encode(s, true, {})); }, "done"},
      {"decompression stopped", true,
       [](auto&, auto&, auto& bytes) {
         const std::expected<Versioned, IoFailure> opened = open_blob<core::Model>(bytes);
         return opened ? std::string("opened") : opened.error().message;
       },
       "interrupted"},
      {"decoding results named by position stopped", true,
       [](auto&, auto&, auto&) {
         // A version-0 solution of one row and 100,000 constraint results.
         v0::SerSolution m;
         m.num_samples = 1;
         m.sample_types = {0};
         m.variable_names = {"x"};
         m.bins = {1};
         m.constraints = {{v0::BoolVec{std::vector<bool>(100'000, true)}}};
         stop = false;
         const Bytes payload = m.encode_to_bytes();
         stop = true;
         return outcome_of(v0::SerSolution::decode_from_bytes(payload));
       },
       "Interrupted"},
      {"decode stopped", true,
       [](auto&, auto&, auto& bytes) {
         stop = false;
         const Versioned opened = open_blob<core::Model>(bytes).value();
         stop = true;
         return outcome_of(decode<core::Model>(opened));
       },
       "Interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stop = c.stop;
    EXPECT_EQ(c.run(big, small, blob), c.want);
  }
  stop = false;
  core::set_cancel_check(previous);
}

}  // namespace
}  // namespace zelkmodel::serializer
