// pass.hpp: one step of a pass list, holding a pass of one of five kinds.
//
//   std::vector<Pass> steps;
//   steps.emplace_back(std::make_unique<MyAnalysis>());   // an Analysis step
//   steps.emplace_back(Pipeline({}, "inner"));             // a Pipeline step
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zelkmodel/transform/abstract_pipeline.hpp"
#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/clone_ptr.hpp"
#include "zelkmodel/transform/if_else_pass.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform {

/// A pass that a step holds boxed: an implementation of one of the four boxed interfaces.
template <class P>
concept BoxedPass =
    std::derived_from<P, TransformationPass> || std::derived_from<P, AnalysisPass> ||
    std::derived_from<P, AbstractPipeline> || std::derived_from<P, MetaAnalysisPass>;

/// A step: the tagged union of the five pass kinds, in this (fixed) order. A step owns its
/// pass; copying a step is deep (boxed passes through `clone_box`).
class Pass {
 public:
  enum class Kind : std::uint8_t {
    Transformation = 0,
    Analysis = 1,
    IfElse = 2,
    Pipeline = 3,
    MetaAnalysis = 4,
  };
  using Variant = std::variant<ClonePtr<TransformationPass>, ClonePtr<AnalysisPass>, IfElsePass,
                               ClonePtr<AbstractPipeline>, ClonePtr<MetaAnalysisPass>>;

  // The constructors are implicit on purpose: every pass converts into the step of its kind.

  /// Steps of each kind. A null pointer is an internal fault.
  Pass(std::unique_ptr<TransformationPass> pass);
  Pass(std::unique_ptr<AnalysisPass> pass);
  Pass(IfElsePass pass);
  Pass(std::unique_ptr<AbstractPipeline> pass);
  Pass(std::unique_ptr<MetaAnalysisPass> pass);
  /// A concrete pass by value (a `Pipeline`, say) or boxed as its own type.
  template <BoxedPass P>
  Pass(P pass) : Pass(box(std::make_unique<P>(std::move(pass)))) {}
  template <BoxedPass P>
  Pass(std::unique_ptr<P> pass) : Pass(box(std::move(pass))) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(variant_.index()); }
  /// The held pass, for `std::visit` or `std::get_if`.
  [[nodiscard]] const Variant& variant() const noexcept { return variant_; }

  /// The pass's name.
  [[nodiscard]] std::string name() const;
  /// The pass's requirement list (a conditional pass's own list, a pipeline's `required`).
  [[nodiscard]] std::vector<std::string> requirements() const;
  /// The readable text: "⚙️ name", "🔎 name", "🧠 name", or the pipeline and
  /// conditional-pass texts.
  [[nodiscard]] std::string text() const;
  /// The variant name and the held pass's debug text: "Analysis(MaxBiasAnalysis)".
  [[nodiscard]] std::string debug() const;

 private:
  // Picks the interface of a boxed concrete pass.
  template <class P>
  static auto box(std::unique_ptr<P> pass) {
    if constexpr (std::derived_from<P, TransformationPass>) {
      return std::unique_ptr<TransformationPass>(std::move(pass));
    } else if constexpr (std::derived_from<P, AnalysisPass>) {
      return std::unique_ptr<AnalysisPass>(std::move(pass));
    } else if constexpr (std::derived_from<P, AbstractPipeline>) {
      return std::unique_ptr<AbstractPipeline>(std::move(pass));
    } else {
      return std::unique_ptr<MetaAnalysisPass>(std::move(pass));
    }
  }

  Variant variant_;
};

}  // namespace zelkmodel::transform
