#include "zelkmodel/transform/pass.hpp"

#include "text_internal.hpp"

namespace zelkmodel::transform {
namespace {

// The kind's interface of each alternative, to call `name` and friends uniformly.
const BasePass& base_of(const Pass::Variant& v) {
  return std::visit(
      [](const auto& held) -> const BasePass& {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, IfElsePass>) {
          return held;
        } else {
          return *held;
        }
      },
      v);
}

constexpr std::string_view kKindNames[] = {"Transformation", "Analysis", "IfElse", "Pipeline",
                                           "MetaAnalysis"};

}  // namespace

Pass::Pass(std::unique_ptr<TransformationPass> pass)
    : variant_(std::in_place_index<0>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<AnalysisPass> pass)
    : variant_(std::in_place_index<1>, std::move(pass)) {}
Pass::Pass(IfElsePass pass) : variant_(std::in_place_index<2>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<AbstractPipeline> pass)
    : variant_(std::in_place_index<3>, std::move(pass)) {}
Pass::Pass(std::unique_ptr<MetaAnalysisPass> pass)
    : variant_(std::in_place_index<4>, std::move(pass)) {}

std::string Pass::name() const { return base_of(variant_).name(); }

std::vector<std::string> Pass::requirements() const { return base_of(variant_).requirements(); }

std::string Pass::text() const {
  switch (kind()) {
    case Kind::Transformation:
      return "⚙️ " + name();
    case Kind::Analysis:
      return "🔎 " + name();
    case Kind::MetaAnalysis:
      return "🧠 " + name();
    case Kind::Pipeline:
      return pipeline_text(*std::get<3>(variant_));
    case Kind::IfElse:
      return std::get<2>(variant_).text();
  }
  return {};
}

std::string Pass::debug() const {
  std::string out(kKindNames[variant_.index()]);
  out += '(';
  out += base_of(variant_).debug();
  out += ')';
  return out;
}

std::string pipeline_text(const AbstractPipeline& pipeline) {
  std::string out = "🛢️ ";
  out += pipeline.name();
  out += "\n  ";
  for (const char c : pipeline.content_string()) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace zelkmodel::transform
